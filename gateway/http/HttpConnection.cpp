/*
 * Keeps one client socket and a buffer of bytes received but not yet read. receiveHead() fills the
 * buffer until the blank line and records the head's length; method(), path() and header() then
 * look at it in place, so they must run before read(), which erases what it hands out. read()
 * serves the buffer first, head before body, and goes to the socket once it is empty, so body
 * bytes that came with the head are still delivered. beginRequest() clears the previous request's
 * limits and flags, so limitBody() must follow it.
 */
#include "http/HttpConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t receiveBytes = 16 * 1024;
const std::string headEnd = "\r\n\r\n";

// One per thread, so code deep in a route can reach its connection without being passed it.
thread_local HttpConnection* handled = nullptr;

void addressOf(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int found = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                           : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    // On failure ip and port keep the caller's values; the constructor's peer address then stays
    // empty.
    if (found != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags avoid name lookups, which could block.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof(host), service,
                      sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

} // namespace

HttpConnection::HttpConnection(int socket) : _socket(socket) {
    ::fcntl(_socket, F_SETFL, ::fcntl(_socket, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    int port = 0;
    addressOf(_socket, true, _peer, port);
}

// The address slot is a member, so it is let go after this body: the place is given back only once
// the socket is closed.
HttpConnection::~HttpConnection() {
    ::shutdown(_socket, SHUT_RDWR);
    ::close(_socket);
}

HttpConnection::Head HttpConnection::receiveHead(std::size_t maxHeadBytes) {
    for (;;) {
        const std::size_t end = _buffer.find(headEnd);
        if (end != std::string::npos) {
            if (end + headEnd.size() > maxHeadBytes) return Head::TooLarge;
            _headBytes = end + headEnd.size();
            return Head::Complete;
        }
        if (_buffer.size() >= maxHeadBytes) return Head::TooLarge;
        char chunk[receiveBytes];
        // The size check above leaves at least five bytes wanted, so recv never gets a zero length
        // and its 0 can only mean a close. With a limit of 8192 and 8000 bytes held, at most 196
        // are taken.
        const std::size_t wanted = std::min(receiveBytes, maxHeadBytes + headEnd.size() - _buffer.size());
        const ssize_t got = ::recv(_socket, chunk, wanted, 0);
        if (got > 0) {
            _buffer.append(chunk, std::size_t(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Head::Incomplete;
        return Head::Closed;
    }
}

std::string HttpConnection::method() const {
    return _buffer.substr(0, _buffer.find(' '));
}

std::string HttpConnection::path() const {
    const std::size_t start = _buffer.find(' ');
    if (start == std::string::npos) return {};
    // For "GET /a/b?x=1 HTTP/1.1" start is 3 and end is 8, so the four characters from 4 give
    // /a/b.
    const std::size_t end = _buffer.find_first_of(" ?\r\n", start + 1);
    return _buffer.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

std::string HttpConnection::header(const std::string& name) const {
    const std::string_view head(_buffer.data(), _headBytes);
    std::size_t line = head.find("\r\n");
    // The head's closing blank line has no colon and is passed over; after it nothing is left and
    // the loop ends.
    while (line != std::string_view::npos && line + 2 < head.size()) {
        const std::size_t start = line + 2;
        line = head.find("\r\n", start);
        const std::string_view text = head.substr(start, line - start);
        const std::size_t colon = text.find(':');
        // The colon must stand right after the name, so Host does not match Hostname, and the
        // comparison stays inside the line.
        if (colon != name.size() || !std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        std::string_view value = text.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return {};
}

// The argument must be above 0: a recv of zero bytes also answers 0, which here means the client
// finished sending.
ssize_t HttpConnection::receiveBody(std::size_t most) {
    char chunk[receiveBytes];
    const ssize_t got = ::recv(_socket, chunk, std::min(most, receiveBytes), 0);
    if (got > 0) _buffer.append(chunk, std::size_t(got));
    if (got >= 0) return got;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

std::string_view HttpConnection::bodyReceived() const {
    return std::string_view(_buffer).substr(_headBytes);
}

void HttpConnection::sendNow(int status, const std::string& reason, const std::string& text) {
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
        "\r\nConnection: close\r\n\r\n" + text;
    // A refusal is a few hundred bytes: the socket's send buffer takes it whole.
    [[maybe_unused]] const ssize_t sent = ::send(_socket, answer.data(), answer.size(), MSG_NOSIGNAL);
}

void HttpConnection::beginRequest(std::chrono::milliseconds idle) {
    _idle = idle;
    liftBodyLimits();
    _bodyTooLarge = false;
    _timedOut = false;
    _closeAfterAnswer = false;
}

void HttpConnection::limitBody(std::uint64_t budgetBytes, std::optional<Clock::time_point> deadline) {
    _bodyBudget = budgetBytes;
    _bodyDeadline = deadline;
}

void HttpConnection::liftBodyLimits() {
    _bodyBudget = UINT64_MAX;
    _bodyDeadline.reset();
}

// Uses shutdown() rather than close(): the descriptor stays valid for a worker still using it, and
// its number cannot pass to another socket.
void HttpConnection::cut() {
    ::shutdown(_socket, SHUT_RDWR);
}

HttpConnection* HttpConnection::current() {
    return handled;
}

void HttpConnection::closeCurrentAfterAnswer() {
    if (handled) handled->closeAfterAnswer();
}

HttpConnection::Handling::Handling(HttpConnection& connection) {
    handled = &connection;
}

// Clears rather than restores the previous connection, so one thread must not nest these scopes.
HttpConnection::Handling::~Handling() {
    handled = nullptr;
}

bool HttpConnection::wait(short events) {
    for (;;) {
        auto limit = Clock::now() + _idle;
        if (_bodyDeadline && *_bodyDeadline < limit) limit = *_bodyDeadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        if (left.count() <= 0) {
            _timedOut = true;
            return false;
        }
        pollfd ready{_socket, events, 0};
        const int found = ::poll(&ready, 1, int(left.count()));
        if (found > 0) return true;
        if (found < 0 && errno != EINTR) return false;
    }
}

// Only the sending half is closed, so discardInput() can still take what the client sends. Closing
// with unread input could reset the connection and lose the end of the answer.
void HttpConnection::finishAnswering() {
    ::shutdown(_socket, SHUT_WR);
}

ssize_t HttpConnection::discardInput() {
    _buffer.clear();
    char chunk[receiveBytes];
    const ssize_t got = ::recv(_socket, chunk, sizeof(chunk), 0);
    if (got >= 0) return got;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool HttpConnection::readableWithin(std::chrono::milliseconds wait) const {
    // Buffered bytes have already left the socket, so poll() would not report them.
    if (!_buffer.empty()) return true;
    pollfd ready{_socket, POLLIN, 0};
    return ::poll(&ready, 1, int(wait.count())) > 0;
}

bool HttpConnection::is_readable() const {
    if (!_buffer.empty()) return true;
    pollfd ready{_socket, POLLIN, 0};
    return ::poll(&ready, 1, int(_idle.count())) > 0;
}

bool HttpConnection::is_writable() const {
    pollfd ready{_socket, POLLOUT, 0};
    return ::poll(&ready, 1, int(_idle.count())) > 0;
}

ssize_t HttpConnection::read(char* ptr, std::size_t size) {
    // The head was counted at reception; only body bytes spend the budget.
    if (_headBytes == 0) {
        // With a budget of 100, a read of 4096 gets at most 100 bytes; once they are spent, the
        // next read fails here and marks the body too large, even if no more was coming.
        if (_bodyBudget == 0) {
            _bodyTooLarge = true;
            return -1;
        }
        size = std::size_t(std::min<std::uint64_t>(size, _bodyBudget));
    }
    if (_buffer.empty()) {
        for (;;) {
            const ssize_t got = ::recv(_socket, ptr, size, 0);
            if (got >= 0) {
                if (_headBytes == 0) _bodyBudget -= std::uint64_t(got);
                return got;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            if (!wait(POLLIN)) return -1;
        }
    }
    // A read stops at the head's end, so head and body bytes never mix: with 50 head bytes left, a
    // read of 4096 returns at most 50 and spends no budget.
    if (_headBytes > 0) size = std::min(size, _headBytes);
    size = std::min(size, _buffer.size());
    std::copy_n(_buffer.data(), size, ptr);
    _buffer.erase(0, size);
    if (_headBytes > 0)
        _headBytes -= size;
    else
        _bodyBudget -= size;
    return ssize_t(size);
}

ssize_t HttpConnection::write(const char* ptr, std::size_t size) {
    for (;;) {
        const ssize_t sent = ::send(_socket, ptr, size, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        // Answers are written within the idle limit per piece, never the body deadline.
        const auto deadline = _bodyDeadline;
        _bodyDeadline.reset();
        const bool ready = wait(POLLOUT);
        // Put back before failing or retrying, so reads after this write still face the deadline.
        _bodyDeadline = deadline;
        if (!ready) return -1;
    }
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    addressOf(_socket, true, ip, port);
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    addressOf(_socket, false, ip, port);
}
