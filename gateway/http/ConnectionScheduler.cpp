/*
 * Moves each connection between one reception thread and two worker pools. adopt and giveBack put
 * an entry in _arrived and write a byte to a pipe; receive wakes, takes the entry over and lets
 * settle and advance read until the request can go to a pool, whose worker runs serve and the
 * handler. One unique_ptr owns a connection and is moved along this path, so one thread at a time
 * works on it; the exception is stop, which reaches busy connections through _busy. _mutex guards
 * _arrived, _busy and _stopping, while each pool locks its own queue.
 */
#include "http/ConnectionScheduler.h"

#include "http/Refusal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char* const headTooLarge = "请求头过大。";
const char* const tooManyConnections = "来自同一地址的连接过多，请稍后再试。";
constexpr std::chrono::milliseconds nextRequestWait{2};
// Closing with unread bytes would reset the connection and could destroy the
// answer on its way; so much is read and dropped first, for so long.
constexpr std::uint64_t lingerBytes = 1 << 20;
constexpr std::chrono::milliseconds lingerTime{1000};
// Workers starting at once: their start-up work must not crowd out the first
// requests, which the workers already started serve.
constexpr int workersStartingAtOnce = 2;

} // namespace

ConnectionScheduler::ConnectionScheduler(ConnectionLimits limits, Handler handler, Planner planner,
                                         WorkerStart workerStart)
    : _limits(std::move(limits)), _handler(std::move(handler)), _planner(std::move(planner)) {
    // Neither end may block: receive empties the pipe by reading until a read fails, and wake must
    // return even when the pipe is full.
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot make the wake-up pipe");
    _wakeRead = ends[0];
    _wakeWrite = ends[1];
    _short.start(
        std::max(1, _limits.workers),
        [this](std::unique_ptr<HttpConnection> connection) { serve(std::move(connection), false); },
        std::move(workerStart));
    _transfer.start(std::max(1, _limits.transferWorkers), [this](std::unique_ptr<HttpConnection> connection) {
        serve(std::move(connection), true);
    });
    _reception = std::thread([this] { receive(); });
}

ConnectionScheduler::~ConnectionScheduler() {
    // Joins the reception thread and the workers first: receive reads the pipe and workers write
    // to it through giveBack, so its ends may be closed only afterwards.
    stop();
    ::close(_wakeRead);
    ::close(_wakeWrite);
}

// Returns a token whose deleter takes the connection off the count again; null means the cap is
// reached. With a cap of 64, the 65th connection open at once gets null. The deleter locks
// _countMutex and uses this scheduler's map, so a token must not be released with that mutex held,
// nor outlive the scheduler.
std::shared_ptr<void> ConnectionScheduler::countConnection(const std::string& address) {
    // Null would mean refusal, so an uncounted address gets a dummy token.
    if (_limits.unlimitedAddresses.count(address)) return std::make_shared<int>(0);
    std::lock_guard lock(_countMutex);
    int& open = _perAddress[address];
    if (open >= _limits.maxConnectionsPerAddress) return nullptr;
    ++open;
    return std::shared_ptr<void>(static_cast<void*>(this), [this, address](void*) {
        std::lock_guard lock(_countMutex);
        if (--_perAddress[address] == 0) _perAddress.erase(address);
    });
}

void ConnectionScheduler::adopt(int socket) {
    auto connection = std::make_unique<HttpConnection>(socket);
    std::shared_ptr<void> slot = countConnection(connection->peerAddress());
    if (!slot) {
        connection->sendNow(503, "Service Unavailable", tooManyConnections);
        return;
    }
    connection->holdUntilClosed(std::move(slot));
    // A new connection starts with idle false, so its head deadline runs from here and not from
    // its first byte.
    const auto deadline = HttpConnection::Clock::now() + _limits.headTimeout;
    std::unique_lock lock(_mutex);
    if (_stopping) return;
    _arrived.push_back({std::move(connection), deadline, false});
    lock.unlock();
    wake();
}

void ConnectionScheduler::giveBack(Waiting entry) {
    std::unique_lock lock(_mutex);
    // stop has already emptied _arrived and receive will not look there again, so the entry is
    // dropped instead of queued.
    if (_stopping) {
        lock.unlock();
        return;
    }
    _arrived.push_back(std::move(entry));
    lock.unlock();
    wake();
}

// Ends the poll in receive early. The result of the write can be ignored: when the pipe is full
// the write fails, but a full pipe is readable and wakes the poll just as well.
void ConnectionScheduler::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(_wakeWrite, &byte, 1);
}

namespace {

bool bodyMethod(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The last chunk of a chunked body: a size of 0 at the start of a line, then
// the empty line that ends the (rarely present) trailers.
bool chunkedBodyEnds(std::string_view body) {
    // In "5\r\nhello\r\n0\r\n\r\n" the 0 at index 10 follows a newline, and the search from there
    // finds the closing blank line at 11. The 0 in a size line "10\r\n" follows a 1 and is passed
    // over.
    for (std::size_t at = body.find("0\r\n"); at != std::string_view::npos; at = body.find("0\r\n", at + 1))
        if ((at == 0 || body[at - 1] == '\n') && body.find("\r\n\r\n", at) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

bool ConnectionScheduler::gathering(Waiting& entry) {
    HttpConnection& connection = *entry.connection;
    const std::string_view body = connection.bodyReceived();
    // Too much already: the worker refuses it without reading further.
    if (body.size() > entry.budget) return false;
    if (!connection.header("Transfer-Encoding").empty()) return !chunkedBodyEnds(body);
    const std::string length = connection.header("Content-Length");
    // With a length of 10, 9 bytes received keep the request waiting and 10 release it. Text that
    // does not start with a number parses as 0, so the request goes to a worker without waiting
    // for a body.
    if (!length.empty()) return body.size() < std::strtoull(length.c_str(), nullptr, 10);
    // DELETE without a length has no body; other bodies without one run until
    // the client stops sending.
    return connection.method() != "DELETE";
}

// advance and dispatch ask the planner separately, so it must give the same answer each time for
// the same method and path.
bool ConnectionScheduler::isTransfer(const HttpConnection& connection) const {
    return _planner(connection.method(), connection.path()).transfer;
}

void ConnectionScheduler::dispatch(std::unique_ptr<HttpConnection> connection) {
    if (isTransfer(*connection))
        _transfer.post(std::move(connection));
    else
        _short.post(std::move(connection));
}

// After Ready the entry's connection has been moved out and is null, so the caller must not keep
// the entry when this returns false.
bool ConnectionScheduler::settle(Waiting& entry) {
    const Progress progress = advance(entry);
    if (progress == Progress::Ready) dispatch(std::move(entry.connection));
    return progress == Progress::Waiting;
}

void ConnectionScheduler::close(std::unique_ptr<HttpConnection> connection) {
    connection->finishAnswering();
    giveBack(
        {std::move(connection), HttpConnection::Clock::now() + lingerTime, false, false, lingerBytes, true});
}

// Runs on the reception thread through settle and on a worker through serve, and resumes from the
// entry's flags: closing, then the head while inBody is false, then the body. A finished head
// leads straight into the body, whose bytes may already be there. A read result of -1 leaves the
// entry waiting for the next poll.
ConnectionScheduler::Progress ConnectionScheduler::advance(Waiting& entry) {
    using Clock = HttpConnection::Clock;
    HttpConnection& connection = *entry.connection;
    if (entry.closing) {
        for (;;) {
            const ssize_t dropped = connection.discardInput();
            if (dropped == -1) return Progress::Waiting;
            // The budget counts down across calls: after 1,000,000 of 1,048,576 bytes, 48,576
            // remain, and a read of that many or more ends the connection.
            if (dropped <= 0 || std::uint64_t(dropped) >= entry.budget) return Progress::Done;
            entry.budget -= std::uint64_t(dropped);
        }
    }
    if (!entry.inBody) {
        switch (connection.receiveHead(_limits.maxHeadBytes)) {
        case HttpConnection::Head::TooLarge:
            connection.sendNow(431, "Request Header Fields Too Large", headTooLarge);
            connection.finishAnswering();
            // Waiting instead of Done keeps the connection open so that the client can read the
            // 431. The temporary takes the connection over before the assignment puts it back into
            // the entry.
            entry = {std::move(entry.connection), Clock::now() + lingerTime, false, false, lingerBytes, true};
            return Progress::Waiting;
        case HttpConnection::Head::Closed:
            return Progress::Done;
        case HttpConnection::Head::Incomplete:
            // The first bytes of a next head replace the keep-alive deadline, once, since idle
            // then turns false. With the defaults of 5 s and 10 s, a byte 4 s into the wait gives
            // the head until 14 s; later bytes do not extend that.
            if (entry.idle && connection.hasReceivedBytes()) {
                entry.idle = false;
                entry.deadline = Clock::now() + _limits.headTimeout;
            }
            return Progress::Waiting;
        case HttpConnection::Head::Complete:
            break;
        }
        const RequestPlan plan = _planner(connection.method(), connection.path());
        // Transfers stream their bodies; a client waiting for "100 Continue"
        // sends its body only once a worker has looked at the head.
        const bool bodyFirst =
            !plan.transfer && bodyMethod(connection.method()) && connection.header("Expect").empty();
        if (!bodyFirst) return Progress::Ready;
        entry.inBody = true;
        entry.idle = false;
        entry.budget = plan.bodyBudget;
        entry.deadline = Clock::now() + _limits.bodyTimeout;
    }
    for (;;) {
        if (!gathering(entry)) return Progress::Ready;
        // One byte beyond the budget is let in so that gathering can notice the excess. With a
        // budget of 100 and 100 bytes received, room is 1; the 101st byte makes the request Ready.
        // Room is at least 1, because gathering has just found the body within budget.
        const std::size_t room = std::size_t(entry.budget + 1 - connection.bodyReceived().size());
        const ssize_t got = connection.receiveBody(room);
        if (got == 0) return Progress::Ready; // the client finished sending
        if (got == -1) return Progress::Waiting;
        if (got < 0) return Progress::Done;
    }
}

void ConnectionScheduler::receive() {
    using Clock = HttpConnection::Clock;
    std::vector<Waiting> waiting;
    std::vector<pollfd> polled;
    for (;;) {
        std::vector<Waiting> arrived;
        {
            std::lock_guard lock(_mutex);
            if (_stopping) break;
            arrived.swap(_arrived);
        }
        // Heads already read ahead, or waiting in the socket, go on at once.
        for (Waiting& entry : arrived)
            if (settle(entry)) waiting.push_back(std::move(entry));

        polled.assign(1, pollfd{_wakeRead, POLLIN, 0});
        Clock::time_point nearest = Clock::now() + std::chrono::seconds(1);
        for (const Waiting& entry : waiting) {
            polled.push_back({entry.connection->socket(), POLLIN, 0});
            nearest = std::min(nearest, entry.deadline);
        }
        // poll takes a negative timeout as no limit, so a deadline already past must become 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now());
        ::poll(polled.data(), polled.size(), int(std::max<std::int64_t>(0, left.count())));
        // Emptied before _arrived is taken at the top of the loop: an entry added later leaves a
        // new byte behind, so its wake-up is not lost. Several wake-ups may merge into one round.
        char drained[64];
        while (::read(_wakeRead, drained, sizeof(drained)) > 0) {
        }

        const Clock::time_point now = Clock::now();
        // Slot 0 is the pipe, so waiting[i] belongs to polled[i + 1]. The predicate counts along,
        // which requires that waiting has not changed since polled was filled.
        std::size_t index = 1;
        std::erase_if(waiting, [&](Waiting& entry) {
            const short events = polled[index++].revents;
            if (events != 0) return !settle(entry);
            if (entry.deadline > now) return false;
            // A client that began a request and did not finish it hears why.
            if (!entry.idle && !entry.closing && entry.connection->hasReceivedBytes())
                entry.connection->sendNow(408, "Request Timeout", Refusals::requestTimeout);
            return true;
        });
    }
}

void ConnectionScheduler::serve(std::unique_ptr<HttpConnection> connection, bool transferWorker) {
    while (connection) {
        {
            // Checking _stopping and entering _busy under one lock leaves no gap: either stop
            // finds the connection and cuts it, or this worker sees _stopping and drops it.
            std::lock_guard lock(_mutex);
            if (_stopping) return;
            _busy.insert(connection.get());
        }
        bool again = false;
        {
            HttpConnection::Handling handling(*connection);
            connection->beginRequest(_limits.idle);
            try {
                again = _handler(*connection);
            } catch (...) {
                again = false;
            }
        }
        {
            std::lock_guard lock(_mutex);
            // stop uses the raw pointers in _busy under _mutex, so this one must leave the set
            // before the connection is destroyed or handed on.
            _busy.erase(connection.get());
        }
        if (!again) return;
        if (connection->closesAfterAnswer()) return close(std::move(connection));
        // A busy client's next request is often on its way already: a short wait
        // for it here spares passing the connection to the reception thread and
        // back for every request.
        Waiting next{std::move(connection), HttpConnection::Clock::now() + _limits.keepAlive, true};
        if (!next.connection->readableWithin(nextRequestWait)) return giveBack(std::move(next));
        switch (advance(next)) {
        case Progress::Waiting:
            return giveBack(std::move(next));
        case Progress::Done:
            return;
        case Progress::Ready:
            break;
        }
        // Handing over a request of the other kind keeps a transfer from holding a worker of short
        // requests. One of the same kind is served right here, without queueing.
        if (isTransfer(*next.connection) != transferWorker) return dispatch(std::move(next.connection));
        connection = std::move(next.connection);
    }
}

void ConnectionScheduler::stop() {
    std::vector<Waiting> arrived;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _stopping = true;
        for (HttpConnection* busy : _busy)
            busy->cut();
        arrived.swap(_arrived);
    }
    wake();
    // The reception thread ends before the pools because it posts to them.
    if (_reception.joinable()) _reception.join();
    _short.stop();
    _transfer.stop();
}

void ConnectionScheduler::Pool::start(int threads, std::function<void(std::unique_ptr<HttpConnection>)> work,
                                      WorkerStart workerStart) {
    // Workers still running or awaiting their start-up work count as free too.
    _free = threads;
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this, work, workerStart] {
            if (workerStart && !startWorker(workerStart)) return;
            for (;;) {
                std::unique_ptr<HttpConnection> connection;
                {
                    std::unique_lock lock(_mutex);
                    _ready.wait(lock, [this] { return _stopping || !_queue.empty(); });
                    if (_stopping) return;
                    connection = std::move(_queue.front());
                    _queue.pop_front();
                    --_free;
                }
                work(std::move(connection));
                ++_free;
            }
        });
}

// At most workersStartingAtOnce workers are between the two locked blocks; workerStart itself runs
// unlocked, so post and the started workers go on meanwhile.
bool ConnectionScheduler::Pool::startWorker(const WorkerStart& workerStart) {
    {
        std::unique_lock lock(_mutex);
        _startTurn.wait(lock, [this] { return _stopping || _starting < workersStartingAtOnce; });
        if (_stopping) return false;
        ++_starting;
    }
    workerStart();
    {
        std::lock_guard lock(_mutex);
        --_starting;
    }
    _startTurn.notify_one();
    return true;
}

void ConnectionScheduler::Pool::post(std::unique_ptr<HttpConnection> connection) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _queue.push_back(std::move(connection));
    }
    _ready.notify_one();
}

void ConnectionScheduler::Pool::stop() {
    // Requests still queued are not served; their connections go when this function returns, after
    // the workers have finished what they hold.
    std::deque<std::unique_ptr<HttpConnection>> queued;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        queued.swap(_queue);
    }
    _ready.notify_all();
    _startTurn.notify_all();
    for (std::thread& thread : _threads)
        if (thread.joinable()) thread.join();
}
