#pragma once

#include "http/HttpAnswer.h"
#include "http/HttpRequest.h"
#include "http/RequestReader.h"
#include "http/StreamingRoute.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpEdge;
class RouteStats;
class WorkerPool;

// One client connection, driven on an I/O thread (its socket's strand) from
// the first byte of a request to the last byte of its answer. Each phase has a
// deadline: the wait for a request, the head, an ordinary body, an answer; a
// streamed body or file must keep moving. A slow client costs this object, a
// socket and a timer, never a thread. A request whose bytes are all there goes
// to a worker pool; its answer comes back here to be written. Files go out with
// sendfile, without passing through user space.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    ClientConnection(Socket socket, HttpEdge& edge, std::shared_ptr<void> addressSlot);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // The client's address; an IPv4 client of an IPv6 socket in IPv4 form.
    static std::string peerOf(const Socket& socket);

    void start();
    // Answers at once without reading a request, then closes (too many
    // connections from one network).
    void refuseAndClose(int status, const char* text);
    // From any thread, when the gateway stops: a connection that is not
    // handling an admitted request closes; one that is closes after its answer.
    void drain();

  private:
    enum class Phase { Waiting, Head, Body, Working, Answering, Closing, Closed };
    // What a deadline that passes does.
    enum class Expiry { Close, Answer408 };
    struct Piece {
        std::size_t size = 0;
        bool done = false;
        bool failed = false;
    };

    std::shared_ptr<ClientConnection> self() { return shared_from_this(); }
    void arm(std::chrono::milliseconds limit, Expiry expiry);
    void disarm();
    void readSome(std::function<void()> then);
    void readFailed();

    void awaitRequest();
    void beginHead();
    void processHead();
    void onHead();
    void sendContinue(std::function<void()> then);
    void processBody();
    void dispatch(bool streams);
    bool pullBody(const ContentReceiver& receiver);
    void fetchPiece(std::shared_ptr<std::promise<Piece>> promise);
    // From a worker thread.
    void deliver(HttpAnswer answer);

    // Answers a refusal made on the I/O thread; refuse() always closes after it.
    void answerNow(int status, const char* text, bool thenClose);
    void refuse(int status, const char* text);
    void writeAnswer(HttpAnswer answer);
    void sendFilePieces();
    void answered();
    void leaveMetrics();
    void linger();
    void discard();
    void close();

    Socket _socket;
    boost::asio::steady_timer _timer;
    std::uint64_t _timerGeneration = 0;
    Expiry _expiry = Expiry::Close;
    bool _timedOut = false;
    HttpEdge& _edge;
    std::shared_ptr<void> _addressSlot;
    std::string _peer;
    Phase _phase = Phase::Waiting;

    boost::beast::flat_buffer _buffer;
    RequestReader _reader;
    HttpRequest _request;
    bool _keepAlive = false;
    bool _closeAfter = false;
    bool _bodyUnread = false;
    std::optional<RequestReader::Step> _bodyRefusal; // met while a worker read the body
    std::vector<char> _piece;                        // of a streamed body, handed to the worker
    std::shared_ptr<void> _inFlight;
    WorkerPool* _pool = nullptr;
    RouteStats* _stats = nullptr; // of the route that took the request, if one did
    bool _counted = false;        // in the metrics' requests in flight

    // Of the request being answered, kept for the answer and the access log.
    std::string _method;
    std::string _path;
    std::string _client;
    std::string _range;
    std::string _ifRange;
    unsigned _version = 11;
    std::chrono::steady_clock::time_point _started;

    HttpAnswer _answer;
    boost::beast::http::response<boost::beast::http::empty_body> _answerHead;
    std::string _headBytes;
    const char* _bodyData = nullptr;
    std::uint64_t _bodyOffset = 0;
    std::uint64_t _bodyLength = 0;
    std::uint64_t _sent = 0;
    std::uint64_t _discarded = 0;
};
