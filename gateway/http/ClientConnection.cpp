/*
 * Runs one client connection as a chain of asynchronous steps: wait, read a head, have it
 * admitted, gather or stream the body, hand the request to a worker pool, write the answer, then
 * start over or close. The phase, the timer and the socket are handled on the socket's executor;
 * workers reach them by posting, as deliver and pullBody do. Pending handlers hold the connection
 * through self() and check for the Closed phase before they go on. One timer serves all steps, and
 * its expiry cancels whatever waits on the socket.
 */
#include "http/ClientConnection.h"

#include "core/Log.h"
#include "http/ByteRanges.h"
#include "http/HttpEdge.h"
#include "http/InFlight.h"
#include "http/Refusal.h"
#include "http/RequestMetrics.h"
#include "http/RequestRouter.h"
#include "http/RequestTarget.h"
#include "security/ClientAddress.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/http/serializer.hpp>

#include <array>
#include <limits>
#include <random>

#include <sys/sendfile.h>

namespace net = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using StepKind = RequestReader::Step::Kind;

namespace {

// Heads are read in small pieces, bodies in large ones: the buffer a kept-alive
// connection holds between requests stays small.
constexpr std::size_t headPieceBytes = 4 * 1024;
constexpr std::size_t bodyPieceBytes = 64 * 1024;
// What a connection keeps between requests; a larger buffer goes back to the heap.
constexpr std::size_t keptBufferBytes = 16 * 1024;
// A streamed body reaches its worker in pieces of this size.
constexpr std::size_t streamPieceBytes = 1 << 20;
// sendfile moves at most this much before other connections of the thread get a turn.
constexpr std::uint64_t sendfileTurnBytes = 8 << 20;
// After a final answer, what the client still sends is read and dropped for a
// while, so that the answer reaches it before the connection is reset.
constexpr auto lingerTime = 2s;
constexpr std::uint64_t lingerBytes = 16 << 20;
// Refusals are a few bytes: a client that does not take them in this long is gone.
constexpr auto refusalSendTime = 5s;
// Lives at namespace scope because an asynchronous write refers to these bytes until it completes.
const std::string continueLine = "HTTP/1.1 100 Continue\r\n\r\n";

HttpAnswer textAnswer(int status, const std::string& text) {
    HttpAnswer answer;
    answer.status = status;
    answer.setText(text);
    return answer;
}

// If-Range names the validator the client's partial copy came with: a range is
// served only while the file is still that one.
bool rangeStillApplies(const std::string& ifRange, const AnswerFile& file) {
    // Both comparisons are on the exact text: a validator that differs in one character gets the
    // whole file.
    return ifRange.empty() || ifRange == file.etag() || ifRange == file.lastModified();
}

// An idle connection's time runs out somewhere in the last quarter of its
// limit: thousands opened together (a crowd, or its reconnections) neither
// close nor come back in one instant, which would hold up everyone else's
// requests behind them.
std::chrono::milliseconds spreadOut(std::chrono::milliseconds limit) {
    thread_local std::minstd_rand draw{std::random_device{}()};
    // A limit of 60 s has a quarter of 15 s, so the connection ends between 45 and 60 s; a limit
    // below 4 ms is used as it is.
    const std::int64_t quarter = limit.count() / 4;
    if (quarter <= 0) return limit;
    return limit - std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(0, quarter)(draw));
}

// Each send may take as much as the socket accepts: Asio's own condition stops
// every send at 64 KiB, several system calls for one catalog.
std::size_t asMuchAsTheSocketTakes(const boost::system::error_code& error, std::size_t) {
    // Asio takes the result as the most the next send may carry, and 0 as the end of the
    // operation.
    return error ? 0 : std::numeric_limits<std::size_t>::max();
}

// Turns the head into plain bytes, so that it can go out in one write with a body that the
// serializer never sees. Each round appends what the serializer offers and then consumes it;
// without the consume, the same bytes would be offered again.
std::string serializedHead(const http::response<http::empty_body>& head) {
    http::response_serializer<http::empty_body> serializer(head);
    serializer.split(true);
    std::string bytes;
    boost::system::error_code error;
    while (!error && !serializer.is_header_done()) {
        serializer.next(error, [&](boost::system::error_code&, const auto& buffers) {
            const std::size_t size = boost::beast::buffer_bytes(buffers);
            const std::size_t at = bytes.size();
            bytes.resize(at + size);
            net::buffer_copy(net::buffer(bytes.data() + at, size), buffers);
            serializer.consume(size);
        });
    }
    return bytes;
}

} // namespace

ClientConnection::ClientConnection(Socket socket, HttpEdge& edge, std::shared_ptr<void> addressSlot)
    : _socket(std::move(socket)), _timer(_socket.get_executor()), _edge(edge),
      _addressSlot(std::move(addressSlot)), _reader(edge.limits().maxHeadBytes),
      _started(std::chrono::steady_clock::now()) {
    // Read now, while the socket is connected: a socket that has lost its peer can no longer name
    // it.
    _peer = peerOf(_socket);
    boost::system::error_code ignored;
    // Turns Nagle's algorithm off, so the short last segment of an answer does not wait for an
    // acknowledgement.
    _socket.set_option(net::ip::tcp::no_delay(true), ignored);
}

ClientConnection::~ClientConnection() {
    leaveMetrics();
    _edge.forget(this);
}

std::string ClientConnection::peerOf(const Socket& socket) {
    boost::system::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) return {};
    const auto address = endpoint.address();
    // On a dual-stack socket an IPv4 client shows up as an IPv4-mapped IPv6 address; turning it
    // back gives the client one spelling whichever way it came in.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

void ClientConnection::start() {
    net::post(_socket.get_executor(), [self = self()] { self->awaitRequest(); });
}

// Closes only connections whose request has not been handed on yet. One that is working or
// answering finishes first, and writeAnswer asks draining() before it keeps a connection open.
void ClientConnection::drain() {
    net::post(_socket.get_executor(), [self = self()] {
        if (self->_phase == Phase::Waiting || self->_phase == Phase::Head || self->_phase == Phase::Body)
            self->close();
    });
}

// Starts the one timer afresh, so a new limit replaces the one before it. A handler that was
// already queued when that happened arrives without an error; its older generation number is what
// makes it return without cancelling the new step's read.
void ClientConnection::arm(std::chrono::milliseconds limit, Expiry expiry) {
    _expiry = expiry;
    _timedOut = false;
    _timer.expires_after(limit);
    _timer.async_wait([self = self(), generation = ++_timerGeneration](boost::system::error_code error) {
        if (error || generation != self->_timerGeneration || self->_phase == Phase::Closed) return;
        self->_timedOut = true;
        // Whatever waits on the socket ends with operation_aborted and looks at _timedOut.
        boost::system::error_code ignored;
        self->_socket.cancel(ignored);
    });
}

// Leaves _timedOut as it is: readFailed and fetchPiece disarm first and look at it afterwards.
void ClientConnection::disarm() {
    ++_timerGeneration;
    _timer.cancel();
}

// The handler holds self until then() has returned, which is why callers may pass lambdas that
// capture only this.
void ClientConnection::readSome(std::function<void()> then) {
    const std::size_t piece =
        _phase == Phase::Head || _phase == Phase::Waiting ? headPieceBytes : bodyPieceBytes;
    _socket.async_read_some(_buffer.prepare(piece), [self = self(), then = std::move(then)](
                                                        boost::system::error_code error, std::size_t n) {
        if (self->_phase == Phase::Closed) return;
        if (error) return self->readFailed();
        self->_buffer.commit(n);
        then();
    });
}

// A 408 is sent only when the connection's own timer ended the read during a step armed with
// Answer408. An idle connection that runs out of time, or a client that hangs up, is closed
// without an answer.
void ClientConnection::readFailed() {
    disarm();
    if (_timedOut && _expiry == Expiry::Answer408) return refuse(408, Refusals::requestTimeout);
    close();
}

void ClientConnection::awaitRequest() {
    _phase = Phase::Waiting;
    if (_edge.draining()) return close();
    // A client may send its next request together with the last one. Those bytes are already here,
    // so waiting for the socket to become readable could wait for nothing.
    if (_buffer.size() > 0) return beginHead();
    // Thousands of idle connections may be open: none keeps a large buffer.
    if (_buffer.capacity() > keptBufferBytes) _buffer.shrink_to_fit();
    arm(spreadOut(_edge.limits().keepAlive), Expiry::Close);
    // Waits for readability without preparing a buffer, so an idle connection takes no read memory
    // until bytes are there.
    _socket.async_wait(Socket::wait_read, [self = self()](boost::system::error_code error) {
        if (self->_phase == Phase::Closed) return;
        if (error) return self->readFailed();
        self->readSome([self] { self->beginHead(); });
    });
}

void ClientConnection::beginHead() {
    _phase = Phase::Head;
    // Durations are measured from here, so the idle time before a request does not count.
    _started = std::chrono::steady_clock::now();
    // Armed once for the whole head: processHead reads on without renewing it, so a client that
    // sends a byte now and then still runs out of time.
    arm(_edge.limits().headTimeout, Expiry::Answer408);
    processHead();
}

void ClientConnection::processHead() {
    const RequestReader::Step step = _reader.readHead(_buffer);
    if (step.kind == StepKind::Refused) return refuse(step.status, step.text);
    if (step.kind == StepKind::NeedMore) return readSome([this] { processHead(); });
    onHead();
}

// Copies the parsed head into _request, has the router admit it and picks the way on. A refusal is
// answered at once, a streaming route is dispatched before its body is read, and an ordinary route
// is dispatched when its body is complete or absent.
void ClientConnection::onHead() {
    _edge.router().metrics().enter();
    // Notes that this enter() still needs its leave(); see leaveMetrics.
    _counted = true;
    const auto& head = _reader.head();
    _request = {};
    _request.method = std::string(head.method_string());
    _request.target = std::string(head.target());
    for (const auto& field : head)
        _request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    _request.remoteAddress = _peer;
    // dispatch moves _request away, so what the answer and the log line need later is kept in
    // members of its own.
    _method = _request.method;
    _version = head.version();
    _keepAlive = _reader.keepAlive();
    _bodyUnread = _reader.hasBody();
    _range = _request.header("Range");
    _ifRange = _request.header("If-Range");
    _client = ClientAddress::of(_request, _edge.config());
    std::optional<RequestTarget> target = RequestTarget::parse(_request.target);
    if (!target) {
        // There is no parsed path to log, so the raw target stands in, cut to 200 characters.
        _path = _request.target.substr(0, 200);
        return refuse(400, Refusals::malformedRequest);
    }
    _request.path = std::move(target->path);
    _request.params = std::move(target->params);
    _path = _request.path;

    RequestRouter::Admission admission = _edge.router().admit(_request);
    _stats = admission.stats;
    // Refused on its head: the connection goes on only when no body is left unread.
    if (admission.refusal)
        return answerNow(admission.refusal->status, admission.refusal->what(), _bodyUnread);
    // Held until answered() or close() resets it, so the request counts as in flight through the
    // sending of its answer.
    _inFlight = _edge.inFlight().enter();
    if (!_inFlight) return refuse(503, Refusals::stopping);
    _pool = admission.pool;
    if (admission.streams) {
        _reader.streamBody(admission.bodyLimit);
        _piece.resize(streamPieceBytes);
        const auto go = [this] { dispatch(true); };
        // The go-ahead must leave before the worker starts pulling: the client may be holding its
        // body back until it sees this line.
        if (_bodyUnread && _reader.expectsContinue()) return sendContinue(go);
        return go();
    }
    if (!_bodyUnread) return dispatch(false);
    _reader.gatherBody(admission.bodyLimit);
    _phase = Phase::Body;
    // One limit for the whole body, as processBody does not renew it. A streamed body gets a fresh
    // limit for each wait in fetchPiece instead.
    arm(_edge.limits().bodyTimeout, Expiry::Answer408);
    if (_reader.expectsContinue()) return sendContinue([this] { processBody(); });
    processBody();
}

void ClientConnection::sendContinue(std::function<void()> then) {
    net::async_write(_socket, net::buffer(continueLine),
                     [self = self(), then = std::move(then)](boost::system::error_code error, std::size_t) {
                         if (self->_phase == Phase::Closed) return;
                         if (error) return self->readFailed();
                         then();
                     });
}

void ClientConnection::processBody() {
    const RequestReader::Step step = _reader.readBody(_buffer);
    if (step.kind == StepKind::Refused) return refuse(step.status, step.text);
    if (step.kind == StepKind::NeedMore) return readSome([this] { processBody(); });
    // Nothing of this request is left on the wire, so writeAnswer may keep the connection.
    _bodyUnread = false;
    _request.body = _reader.takeBody();
    if (_request.header("Content-Type").starts_with("application/x-www-form-urlencoded"))
        _request.params.merge(RequestTarget::formFields(_request.body));
    dispatch(false);
}

// Gives the router a chance to answer right here on the I/O thread, and otherwise packs the
// request into a job for the pool. Streaming requests skip that chance, since their body is still
// to be read.
void ClientConnection::dispatch(bool streams) {
    // The limit on reading must not run on while a worker is busy with the request.
    disarm();
    _phase = Phase::Working;
    if (!streams)
        if (std::optional<HttpAnswer> answer = _edge.router().answerAtOnce(_request))
            return writeAnswer(std::move(*answer));
    auto request = std::make_shared<HttpRequest>(std::move(_request));
    auto connection = self();
    WorkerPool::Job job;
    if (streams)
        job.run = [connection, request] {
            const ContentReader reader = [connection](const ContentReceiver& receiver) {
                return connection->pullBody(receiver);
            };
            connection->deliver(connection->_edge.router().serveStreaming(*request, reader));
        };
    else
        job.run = [connection, request] {
            connection->_edge.router().serve(
                request, [connection](HttpAnswer answer) { connection->deliver(std::move(answer)); });
        };
    job.turnAway = [connection] {
        // Posted, because refuse changes the phase and writes to the socket, which belongs on the
        // executor.
        net::post(connection->_socket.get_executor(), [connection] {
            connection->refuse(503, connection->_edge.draining() ? Refusals::stopping : Refusals::busy);
        });
    };
    if (!_pool->post(std::move(job))) refuse(503, _edge.draining() ? Refusals::stopping : Refusals::busy);
}

// Runs on a worker and fetches one piece at a time. The two threads take turns with _piece: the
// I/O side fills it before it sets the promise, and the worker reads it only after the future is
// ready and before it asks for more. False means that the body failed, the wait ran out or the
// receiver wanted no more.
bool ClientConnection::pullBody(const ContentReceiver& receiver) {
    // A worker waits here while the I/O thread reads; should the connection's
    // thread never come back (the gateway stopping), the wait still ends.
    const auto longest = _edge.limits().bodyTimeout + 5s;
    for (;;) {
        // Shared with the posted handler, which may set its value after this wait has been given
        // up.
        auto promise = std::make_shared<std::promise<Piece>>();
        std::future<Piece> future = promise->get_future();
        net::post(_socket.get_executor(), [self = self(), promise] { self->fetchPiece(promise); });
        if (future.wait_for(longest) != std::future_status::ready) return false;
        const Piece piece = future.get();
        if (piece.failed) return false;
        // The last piece may carry bytes and the done mark together, so the bytes are passed on
        // before done is looked at.
        if (piece.size > 0 && !receiver(_piece.data(), piece.size)) return false;
        if (piece.done) return true;
    }
}

// Hands over what the buffer already yields; only when that is nothing does it read from the
// socket and try again. Each path ends by setting the promise once, or the worker would wait out
// its full limit.
void ClientConnection::fetchPiece(std::shared_ptr<std::promise<Piece>> promise) {
    if (_phase == Phase::Closed) return promise->set_value({.failed = true});
    std::size_t filled = 0;
    const RequestReader::Step step = _reader.readPiece(_buffer, _piece.data(), _piece.size(), filled);
    if (step.kind == StepKind::Refused) {
        // The worker learns only that the body failed. The reason waits here, and writeAnswer
        // sends it in place of whatever the worker answers.
        _bodyRefusal = step;
        return promise->set_value({.failed = true});
    }
    if (filled > 0 || step.kind == StepKind::Done) {
        disarm();
        if (step.kind == StepKind::Done) _bodyUnread = false;
        // Both can hold at once: the final 10 bytes of a body may arrive as size 10 with done set.
        return promise->set_value({filled, step.kind == StepKind::Done});
    }
    arm(_edge.limits().bodyTimeout, Expiry::Answer408);
    _socket.async_read_some(_buffer.prepare(bodyPieceBytes), [self = self(),
                                                              promise](boost::system::error_code error,
                                                                       std::size_t n) {
        if (error || self->_phase == Phase::Closed) {
            self->disarm();
            if (self->_timedOut)
                self->_bodyRefusal = RequestReader::Step{StepKind::Refused, 408, Refusals::requestTimeout};
            return promise->set_value({.failed = true});
        }
        self->_buffer.commit(n);
        self->fetchPiece(promise);
    });
}

void ClientConnection::deliver(HttpAnswer answer) {
    net::post(_socket.get_executor(), [self = self(), answer = std::move(answer)]() mutable {
        self->writeAnswer(std::move(answer));
    });
}

void ClientConnection::refuseAndClose(int status, const char* text) {
    net::post(_socket.get_executor(), [self = self(), status, text] { self->refuse(status, text); });
}

// Closes after the answer, since bytes of the refused request may still be on their way and would
// be read as the next head.
void ClientConnection::refuse(int status, const char* text) {
    answerNow(status, text, true);
}

void ClientConnection::answerNow(int status, const char* text, bool thenClose) {
    disarm();
    _closeAfter = thenClose;
    _phase = Phase::Working;
    writeAnswer(textAnswer(status, text));
}

// Settles status, range and body length first, then whether the connection stays open, and then
// sends. The answer, its head bytes and the body pointer live in members because the writes refer
// to them until they complete; answered() lets go of the answer only after that.
void ClientConnection::writeAnswer(HttpAnswer answer) {
    if (_phase == Phase::Closed) return;
    _phase = Phase::Answering;
    if (_bodyRefusal) {
        answer = textAnswer(_bodyRefusal->status, _bodyRefusal->text);
        _bodyRefusal.reset();
        _closeAfter = true;
    }
    _answer = std::move(answer);
    _answerHead = {};
    _answerHead.version(_version);
    _answerHead.result(unsigned(_answer.status));
    for (const auto& [name, value] : _answer.headers)
        _answerHead.set(name, value);

    _bodyData = nullptr;
    _bodyOffset = 0;
    if (const AnswerFile* file = _answer.file.get()) {
        _answerHead.set(http::field::accept_ranges, "bytes");
        _answerHead.set(http::field::etag, file->etag());
        _answerHead.set(http::field::last_modified, file->lastModified());
        _bodyLength = file->length();
        // Only a 200 can become a partial answer, and without a Range header the default Choice
        // keeps the file whole.
        const ByteRanges::Choice range =
            _answer.status == 200 && !_range.empty() && rangeStillApplies(_ifRange, *file)
                ? ByteRanges::choose(_range, file->length())
                : ByteRanges::Choice{};
        if (range.kind == ByteRanges::Choice::Kind::Unsatisfiable) {
            _answerHead.result(416);
            _answerHead.set(http::field::content_range, "bytes */" + std::to_string(file->length()));
            // Without the file, the block below takes the short text as the body and sets its
            // length, replacing the file's.
            _answer.file.reset();
            _answer.setText(Refusals::rangeNotSatisfiable);
        } else if (range.kind == ByteRanges::Choice::Kind::Slice) {
            _answerHead.result(206);
            _answerHead.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                            std::to_string(range.last) + "/" +
                                                            std::to_string(file->length()));
            _bodyOffset = range.first;
            // Both ends belong to the slice: 700 to 999 is 300 bytes starting at offset 700.
            _bodyLength = range.last - range.first + 1;
        }
    }
    if (!_answer.file) {
        const std::string& body = _answer.sharedBody ? *_answer.sharedBody : _answer.body;
        _bodyData = body.data();
        _bodyLength = body.size();
    }
    if (!_answer.contentType.empty()) _answerHead.set(http::field::content_type, _answer.contentType);
    _answerHead.content_length(_bodyLength);
    // A body left unread rules out keeping the connection, because its bytes would be taken for
    // the next request.
    const bool keep = _keepAlive && !_closeAfter && !_bodyUnread && !_edge.draining();
    _closeAfter = !keep;
    _answerHead.keep_alive(keep);

    // A file must keep moving; anything else goes out whole within its time.
    if (!_answer.file)
        arm(_closeAfter && _answer.status >= 400 ? refusalSendTime : _edge.limits().sendTimeout,
            Expiry::Close);
    _headBytes = serializedHead(_answerHead);
    // An answer to HEAD keeps the content length set above but sends no body.
    const bool withBody = _method != "HEAD" && _bodyLength > 0;
    if (_answer.file && withBody) {
        net::async_write(_socket, net::buffer(_headBytes),
                         [self = self()](boost::system::error_code error, std::size_t n) {
                             if (self->_phase == Phase::Closed) return;
                             if (error) return self->close();
                             self->_sent += n;
                             // sendFilePieces calls sendfile directly. On a blocking socket, a
                             // full send buffer would hold up the whole I/O thread where EAGAIN is
                             // expected.
                             self->_socket.native_non_blocking(true);
                             self->sendFilePieces();
                         });
        return;
    }
    // The head and a body held in memory leave together.
    const std::array<net::const_buffer, 2> pieces{
        net::buffer(_headBytes), net::buffer(_bodyData, withBody && !_answer.file ? _bodyLength : 0)};
    net::async_write(_socket, pieces, asMuchAsTheSocketTakes,
                     [self = self()](boost::system::error_code error, std::size_t n) {
                         if (self->_phase == Phase::Closed) return;
                         if (error) return self->close();
                         self->_sent += n;
                         self->answered();
                     });
}

// Sends the rest of the file straight from its descriptor. _bodyOffset and _bodyLength record the
// progress, so the function can leave at any point and be called again to carry on.
void ClientConnection::sendFilePieces() {
    std::uint64_t thisTurn = 0;
    while (_bodyLength > 0) {
        if (thisTurn >= sendfileTurnBytes) {
            net::post(_socket.get_executor(), [self = self()] {
                if (self->_phase != Phase::Closed) self->sendFilePieces();
            });
            return;
        }
        // With an offset passed in, sendfile leaves the descriptor's own position alone and reads
        // from the given place.
        off_t offset = off_t(_bodyOffset);
        const ssize_t sent = ::sendfile(_socket.native_handle(), _answer.file->descriptor(), &offset,
                                        std::size_t(std::min<std::uint64_t>(_bodyLength, sendfileTurnBytes)));
        if (sent > 0) {
            _bodyOffset += std::uint64_t(sent);
            _bodyLength -= std::uint64_t(sent);
            _sent += std::uint64_t(sent);
            thisTurn += std::uint64_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Time is limited only while the socket takes nothing. A large download may last long
            // as long as the client keeps reading.
            arm(_edge.limits().sendTimeout, Expiry::Close);
            _socket.async_wait(Socket::wait_write, [self = self()](boost::system::error_code error) {
                if (self->_phase == Phase::Closed) return;
                self->disarm();
                if (error) return self->close();
                self->sendFilePieces();
            });
            return;
        }
        // The file shrank under the answer, or the client is gone: the length
        // promised cannot be kept, so the connection ends here.
        Log::warn("answer_cut",
                  {{"path", _path}, {"error", sent < 0 ? std::strerror(errno) : "file shorter"}});
        return close();
    }
    answered();
}

// Ends one request: records and logs it, gives back its counters and its answer, and then either
// lingers or turns to the next request. Both ways of sending an answer come here once the last
// byte has been handed to the socket.
void ClientConnection::answered() {
    disarm();
    const auto elapsed = std::chrono::steady_clock::now() - _started;
    // A request answered before admission has no route, so it is recorded under unrouted().
    RouteStats& stats = _stats ? *_stats : _edge.router().metrics().unrouted();
    stats.record(_answerHead.result_int(), elapsed);
    if (!_method.empty()) {
        const Json line = {{"method", _method},
                           {"path", _path},
                           {"status", _answerHead.result_int()},
                           {"client", _client},
                           {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()},
                           {"bytes", _sent}};
        stats.probe() ? Log::debug("request", line) : Log::info("request", line);
    }
    _stats = nullptr;
    leaveMetrics();
    _inFlight.reset();
    // Releases the body or file now, so that an idle connection does not hold on to it.
    _answer = {};
    _sent = 0;
    if (_closeAfter) return linger();
    // Must come before awaitRequest, which starts on the next head at once when its bytes are
    // already buffered.
    _reader.next();
    awaitRequest();
}

void ClientConnection::linger() {
    _phase = Phase::Closing;
    boost::system::error_code ignored;
    // Shuts only the sending side: the client sees the end of the answer while its own bytes can
    // still be read.
    _socket.shutdown(Socket::shutdown_send, ignored);
    // Set once for all the reads in discard, so a client that keeps sending cannot stretch it.
    arm(std::chrono::duration_cast<std::chrono::milliseconds>(lingerTime), Expiry::Close);
    discard();
}

void ClientConnection::discard() {
    _buffer.clear();
    _socket.async_read_some(_buffer.prepare(bodyPieceBytes),
                            [self = self()](boost::system::error_code error, std::size_t n) {
                                if (self->_phase == Phase::Closed) return;
                                self->_discarded += n;
                                if (error || self->_discarded > lingerBytes) return self->close();
                                self->discard();
                            });
}

// Called from answered, close and the destructor; _counted lets just one of them leave for each
// enter().
void ClientConnection::leaveMetrics() {
    if (!_counted) return;
    _counted = false;
    _edge.router().metrics().leave();
}

void ClientConnection::close() {
    if (_phase == Phase::Closed) return;
    // Set before the socket is closed, so that handlers still to run see Closed and stop. The
    // check above makes a second call do nothing.
    _phase = Phase::Closed;
    disarm();
    leaveMetrics();
    _inFlight.reset();
    boost::system::error_code ignored;
    _socket.shutdown(Socket::shutdown_both, ignored);
    _socket.close(ignored);
}
