#include "http/RequestReader.h"

#include "http/Refusal.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace http = boost::beast::http;
using Kind = RequestReader::Step::Kind;

namespace {

RequestReader::Step refused(int status, const char* text) {
    return {Kind::Refused, status, text};
}

RequestReader::Step refusalOf(const boost::system::error_code& error) {
    if (error == http::error::header_limit) return refused(431, Refusals::headTooLarge);
    if (error == http::error::body_limit) return refused(413, Refusals::bodyTooLarge);
    return refused(400, Refusals::malformedRequest);
}

std::string_view viewOf(const boost::beast::flat_buffer& buffer) {
    return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Once Beast 1.81 has seen a chunked body's last chunk it must be handed at least
// five bytes again, or, in a build with assertions, it aborts: "0\r\n" and then
// "0\r\n\r" from a sender of one byte at a time (later Beast releases mended
// it). A chunked body that has not ended has at least "0\r\n\r\n" still to
// come, so waiting for five bytes holds back nothing a whole request brings.
template <class Parser> bool enoughToParse(const Parser& parser, const boost::beast::flat_buffer& received) {
    constexpr std::size_t leastChunkedRest = 5;
    return received.size() >= (parser.chunked() ? leastChunkedRest : 1);
}

} // namespace

RequestReader::RequestReader(std::size_t maxHeadBytes) : _maxHeadBytes(maxHeadBytes) {
    next();
}

void RequestReader::next() {
    _whole.reset();
    _stream.reset();
    _head.emplace();
    _head->header_limit(std::uint32_t(_maxHeadBytes));
    // Body limits depend on the route, known only once the head is read.
    _head->body_limit(boost::none);
    _scanned = 0;
    _declaredTooLarge = false;
    _bodyLimit = 0;
    _bodyTaken = 0;
}

std::size_t RequestReader::scanHead(const boost::beast::flat_buffer& received, Step& refusal) {
    const std::string_view bytes = viewOf(received);
    const std::size_t end = std::min(bytes.size(), _maxHeadBytes + 1);
    for (std::size_t at = _scanned; at < end; ++at) {
        const char c = bytes[at];
        const char before = at > 0 ? bytes[at - 1] : '\0';
        if (c == '\0' || (c == '\n' && before != '\r') || (before == '\r' && at > 0 && c != '\n')) {
            refusal = refused(400, Refusals::malformedRequest);
            return 0;
        }
        // A line that starts with white space continues the one before it
        // (obsolete folding) or, first of all, hides a field from some readers.
        if ((c == ' ' || c == '\t') && at >= 2 && bytes[at - 1] == '\n' && bytes[at - 2] == '\r') {
            refusal = refused(400, Refusals::malformedRequest);
            return 0;
        }
        if (c == '\n' && at >= 3 && bytes.substr(at - 3, 4) == "\r\n\r\n") {
            _scanned = at + 1;
            return at + 1;
        }
    }
    _scanned = end;
    if (bytes.size() > _maxHeadBytes) refusal = refused(431, Refusals::headTooLarge);
    return 0;
}

RequestReader::Step RequestReader::readHead(boost::beast::flat_buffer& received) {
    Step refusal;
    const std::size_t length = scanHead(received, refusal);
    if (refusal.kind == Kind::Refused) return refusal;
    if (length == 0) return {};
    if (length > _maxHeadBytes) return refused(431, Refusals::headTooLarge);
    boost::system::error_code error;
    const std::size_t used = _head->put(boost::asio::buffer(received.data().data(), length), error);
    if (error) return refusalOf(error);
    if (used != length || !_head->is_header_done()) return refused(400, Refusals::malformedRequest);
    received.consume(length);
    _keepAlive = _head->keep_alive();
    _hasBody = !_head->is_done();
    return checkHead();
}

RequestReader::Step RequestReader::checkHead() const {
    const auto& fields = head();
    const unsigned version = fields.version();
    if (version != 10 && version != 11) return refused(505, Refusals::versionNotSupported);
    const std::size_t hosts = fields.count(http::field::host);
    if (hosts > 1 || (version == 11 && hosts == 0)) return refused(400, Refusals::malformedRequest);
    if (fields.count(http::field::transfer_encoding) == 0) return {Kind::Done};
    // The length of a body in any coding but a final "chunked" cannot be known;
    // HTTP/1.0 has no transfer codings at all.
    if (version == 10 || !_head->chunked()) return refused(400, Refusals::malformedRequest);
    int chunked = 0;
    for (auto line = fields.find(http::field::transfer_encoding); line != fields.end(); ++line) {
        if (line->name() != http::field::transfer_encoding) continue;
        for (const auto coding : http::token_list(line->value())) {
            if (!boost::beast::iequals(coding, "chunked")) return refused(501, Refusals::codingNotSupported);
            ++chunked;
        }
    }
    if (chunked != 1) return refused(400, Refusals::malformedRequest);
    return {Kind::Done};
}

const http::request_header<>& RequestReader::head() const {
    if (_whole) return _whole->get();
    if (_stream) return _stream->get();
    return _head->get();
}

bool RequestReader::expectsContinue() const {
    const auto expect = head().find(http::field::expect);
    return expect != head().end() && boost::beast::iequals(expect->value(), "100-continue");
}

bool RequestReader::declaresMoreThan(std::uint64_t limit) const {
    const boost::optional<std::uint64_t> length = _head->content_length();
    return length && *length > limit;
}

// Beast 1.81 takes a chunk's size off its body limit again each time it is
// handed a chunk line whose extensions have not ended, reads an unclosed quote
// in one up to the end of whatever it was handed, and bounds no trailer
// section. So the limit is kept here, on the bytes the body really brought; the
// parser takes one chunk line, piece of data or trailer section at a time, and
// framing longer than a head is refused whether it came whole or in pieces:
// nothing the parser cannot take piles up.
void RequestReader::gatherBody(std::uint64_t limit) {
    // The string body would reserve a declared length.
    _declaredTooLarge = declaresMoreThan(limit);
    _bodyLimit = limit;
    _whole.emplace(std::move(*_head));
    _whole->body_limit(boost::none);
    _whole->eager(false);
}

RequestReader::Step RequestReader::readBody(boost::beast::flat_buffer& received) {
    if (_declaredTooLarge) return refused(413, Refusals::bodyTooLarge);
    while (!_whole->is_done()) {
        if (!enoughToParse(*_whole, received)) return {};
        boost::system::error_code error;
        const std::size_t before = _whole->get().body().size();
        const std::size_t used = _whole->put(received.data(), error);
        received.consume(used);
        const std::size_t after = _whole->get().body().size();
        if (after > _bodyLimit) return refused(413, Refusals::bodyTooLarge);
        if (used - (after - before) > _maxHeadBytes) return refused(400, Refusals::malformedRequest);
        if (error == http::error::need_more) {
            if (used == 0) return stalled(received);
            continue;
        }
        if (error) return refusalOf(error);
    }
    return {Kind::Done};
}

RequestReader::Step RequestReader::stalled(const boost::beast::flat_buffer& received) const {
    if (received.size() > _maxHeadBytes) return refused(400, Refusals::malformedRequest);
    return {};
}

std::string RequestReader::takeBody() {
    return std::move(_whole->get().body());
}

void RequestReader::streamBody(std::uint64_t limit) {
    _declaredTooLarge = declaresMoreThan(limit);
    _bodyLimit = limit;
    _stream.emplace(std::move(*_head));
    _stream->body_limit(boost::none);
    _stream->eager(false);
}

RequestReader::Step RequestReader::readPiece(boost::beast::flat_buffer& received, char* into,
                                             std::size_t room, std::size_t& filled) {
    filled = 0;
    if (_declaredTooLarge) return refused(413, Refusals::bodyTooLarge);
    // Room for one byte past the limit at most, enough to see it passed.
    const std::uint64_t allowed = _bodyLimit - _bodyTaken;
    const std::size_t offered = allowed < room ? std::size_t(allowed) + 1 : room;
    auto& body = _stream->get().body();
    body.data = into;
    body.size = offered;
    body.more = true;
    while (!_stream->is_done() && body.size > 0 && enoughToParse(*_stream, received)) {
        boost::system::error_code error;
        const std::size_t free = body.size;
        const std::size_t used = _stream->put(received.data(), error);
        received.consume(used);
        if (used - (free - body.size) > _maxHeadBytes) return refused(400, Refusals::malformedRequest);
        if (error == http::error::need_buffer) break;
        if (error == http::error::need_more) {
            if (used == 0) {
                const Step stall = stalled(received);
                if (stall.kind == Kind::Refused) return stall;
                break;
            }
            continue;
        }
        if (error) return refusalOf(error);
    }
    _bodyTaken += offered - body.size;
    if (_bodyTaken > _bodyLimit) return refused(413, Refusals::bodyTooLarge);
    filled = offered - body.size;
    return {_stream->is_done() ? Kind::Done : Kind::NeedMore};
}
