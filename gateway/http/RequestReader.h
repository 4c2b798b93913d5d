#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Reads requests off the bytes a connection received, with Beast's parser,
// which alone decides where a request's head and body end. What HTTP/1.1 asks
// of a server beyond the parser's own checks is added here: no obsolete line
// folding, no bare CR or LF, one Host, a transfer coding only when it is a final
// "chunked". Nothing here does I/O: the connection reads and writes, so the same
// rules run under the fuzzer. Every refusal ends the connection: after a framing
// fault nothing that follows can be trusted to start a request.
class RequestReader {
  public:
    struct Step {
        enum class Kind { NeedMore, Done, Refused };
        Kind kind = Kind::NeedMore;
        int status = 0; // of a refusal
        const char* text = nullptr;
    };

    explicit RequestReader(std::size_t maxHeadBytes);

    // Takes the head off the front of received once all of it is there.
    Step readHead(boost::beast::flat_buffer& received);
    // Of a head read: its fields, and what they say of the connection and the body.
    const boost::beast::http::request_header<>& head() const;
    bool keepAlive() const { return _keepAlive; }
    bool hasBody() const { return _hasBody; }
    bool expectsContinue() const;

    // The body held whole in memory, at most limit bytes of it.
    void gatherBody(std::uint64_t limit);
    Step readBody(boost::beast::flat_buffer& received);
    std::string takeBody();

    // The body piece by piece, at most limit bytes: moves what has come into
    // [into, into + room) and tells how much in filled; Done once the body ended.
    void streamBody(std::uint64_t limit);
    Step readPiece(boost::beast::flat_buffer& received, char* into, std::size_t room, std::size_t& filled);

    // Ready for the next request on the connection.
    void next();

  private:
    using HeadParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
    using WholeParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    using StreamParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

    // Looks at bytes not seen before for the end of the head and bytes no head
    // may hold; answers the head's length once it is complete, 0 before.
    std::size_t scanHead(const boost::beast::flat_buffer& received, Step& refusal);
    Step checkHead() const;
    bool declaresMoreThan(std::uint64_t limit) const;
    // What the parser taking nothing more means: wait, or refuse once that much
    // is held that no chunk line or trailer section may be so long.
    Step stalled(const boost::beast::flat_buffer& received) const;

    std::size_t _maxHeadBytes;
    std::size_t _scanned = 0;
    bool _keepAlive = false;
    bool _hasBody = false;
    bool _declaredTooLarge = false;
    std::uint64_t _bodyLimit = 0;
    std::uint64_t _bodyTaken = 0;
    std::optional<HeadParser> _head;
    std::optional<WholeParser> _whole;
    std::optional<StreamParser> _stream;
};
