/*
 * Speaks HTTP over a bare socket and takes the answers apart by hand. Once connected, the socket
 * is non-blocking: the calls that send or receive try first or poll first, and wait only as long
 * as their deadline leaves. What arrives is returned as plain bytes and not kept between calls.
 * answersIn() then splits such bytes into answers, and holdsAnswers() wraps it as the stop
 * condition for receiveUntil().
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Never below 0: poll() takes a negative timeout as "wait for ever", while 0 makes it look once
// and return.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
// char may hold.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The body of a chunked answer starting at from: its bytes, and where the answer ends.
std::optional<std::pair<std::string, std::size_t>> dechunked(const std::string& bytes, std::size_t from) {
    std::string body;
    for (;;) {
        const auto lineEnd = bytes.find("\r\n", from);
        if (lineEnd == std::string::npos) return std::nullopt;
        // strtoull stops at the first character that is no hexadecimal digit, so an extension is
        // passed over: "5;a=b" gives 5.
        const std::size_t size = std::strtoull(bytes.substr(from, lineEnd - from).c_str(), nullptr, 16);
        from = lineEnd + 2;
        if (size == 0) break;
        // The 2 is the line end after the data. For "4\r\nabcd\r\n0\r\n\r\n" read from 0, the data
        // starts at 3, 9 bytes must be there, the next size line starts at 9, and the answer ends
        // at 14.
        if (bytes.size() < from + size + 2) return std::nullopt;
        body.append(bytes, from, size);
        from += size + 2;
    }
    // Trailer fields, then the empty line.
    for (;;) {
        const auto lineEnd = bytes.find("\r\n", from);
        if (lineEnd == std::string::npos) return std::nullopt;
        const bool last = lineEnd == from;
        from = lineEnd + 2;
        if (last) return std::make_pair(body, from);
    }
}

// Reads the body of answer, starting at from, as its head frames it; answers where
// the answer ends, or nothing while it is incomplete.
std::optional<std::size_t> takeBody(RawAnswer& answer, const std::string& bytes, std::size_t from,
                                    bool ended) {
    // These statuses have no body, whatever their headers say, so the answer ends with its head.
    if (answer.status / 100 == 1 || answer.status == 204 || answer.status == 304) return from;
    // Chunked framing is looked at before Content-Length and wins when an answer has both, as HTTP
    // demands.
    if (lowered(answer.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
        auto body = dechunked(bytes, from);
        if (!body) return std::nullopt;
        answer.body = std::move(body->first);
        return body->second;
    }
    if (answer.has("Content-Length")) {
        const std::size_t length = std::strtoull(answer.header("Content-Length").c_str(), nullptr, 10);
        if (bytes.size() < from + length) return std::nullopt;
        answer.body = bytes.substr(from, length);
        return from + length;
    }
    // With no length given, only the close marks the end; until then more of the body may still
    // come.
    if (!ended) return std::nullopt;
    answer.body = bytes.substr(from);
    return bytes.size();
}

} // namespace

RawConnection::RawConnection(int port, const std::string& fromAddress) {
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    // The local port stays 0, so the system picks a free one and many connections can leave from
    // one address.
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // The connect still blocks; O_NONBLOCK is set only after it, so there is no half-made
    // connection to wait for. The socket is closed here by hand because the destructor does not
    // run when a constructor throws.
    if (::bind(_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(_socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
        ::close(_socket);
        throw std::runtime_error("cannot connect from " + fromAddress);
    }
    ::fcntl(_socket, F_SETFL, ::fcntl(_socket, F_GETFL) | O_NONBLOCK);
}

RawConnection::~RawConnection() {
    ::close(_socket);
}

bool RawConnection::send(const std::string& bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May take only part of the bytes; the loop goes on from sent. MSG_NOSIGNAL turns a write
        // to a closed connection into EPIPE, where SIGPIPE would end the test process.
        const ssize_t now = ::send(_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now > 0) {
            sent += std::size_t(now);
            continue;
        }
        if (now < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            _closed = errno == EPIPE || errno == ECONNRESET;
            return false;
        }
        pollfd ready{_socket, POLLOUT, 0};
        // Running out of time also answers false but leaves _closed as it was, so closed() tells a
        // stalled server from one that hung up.
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return false;
    }
    return true;
}

std::uint64_t RawConnection::flood(const std::string& filler, std::uint64_t most,
                                   std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::uint64_t sent = 0;
    // most is checked before each send, so the total may pass it by less than one filler: with 4
    // bytes of filler and most 10, full sends count 4, 8, 12.
    while (sent < most && Clock::now() < deadline) {
        pollfd ready{_socket, POLLIN | POLLOUT, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) break;
        // The answer is only noticed, not read: it stays in the socket for a later receive().
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) break;
        const ssize_t now = ::send(_socket, filler.data(), filler.size(), MSG_NOSIGNAL);
        if (now < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (now > 0) sent += std::uint64_t(now);
    }
    return sent;
}

// Only the sending side is shut; the answer can still be received afterwards.
void RawConnection::finishSending() {
    ::shutdown(_socket, SHUT_WR);
}

std::string RawConnection::receive(std::chrono::milliseconds limit) {
    // The condition never holds, which leaves the close and the limit as the only ends.
    return receiveUntil([](const std::string&) { return false; }, limit);
}

std::string RawConnection::receiveUntil(const std::function<bool(const std::string&)>& enough,
                                        std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string answer;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(_socket, chunk, sizeof(chunk), 0);
        if (got > 0) {
            answer.append(chunk, std::size_t(got));
            // enough() sees all bytes so far, so a mark split over two reads is still found. The
            // result may run past it, by what the same read brought.
            if (enough(answer)) return answer;
            continue;
        }
        // 0 is an orderly close; an error other than "nothing there yet" counts as closed too.
        // What came before is still returned.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            _closed = true;
            return answer;
        }
        pollfd ready{_socket, POLLIN, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return answer;
    }
}

// 26 bytes of data get the size "1a". Empty data gives "0\r\n\r\n", which is the last chunk and
// the end of the body.
std::string chunkOf(const std::string& data, const std::string& extension) {
    char size[32];
    std::snprintf(size, sizeof(size), "%zx", data.size());
    return size + extension + "\r\n" + data + "\r\n";
}

int statusOf(const std::string& answer) {
    // rfind from position 0 tests the prefix alone. The three digits stand at 9 to 11, hence at
    // least 12 characters.
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

// Cuts after the first empty line and leaves chunk framing in; answersIn() is the one that removes
// it.
std::string bodyOf(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Stored names are already in lower case, so only the wanted one is lowered. An absent and a blank
// header both give empty; has() tells them apart.
std::string RawAnswer::header(const std::string& name) const {
    const std::string wanted = lowered(name);
    for (const auto& [key, value] : headers)
        if (key == wanted) return value;
    return {};
}

bool RawAnswer::has(const std::string& name) const {
    const std::string wanted = lowered(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return field.first == wanted; });
}

std::vector<RawAnswer> answersIn(const std::string& bytes, bool ended, std::size_t* used) {
    std::vector<RawAnswer> answers;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto headEnd = bytes.find("\r\n\r\n", at);
        const int status = statusOf(bytes.substr(at, 12));
        if (headEnd == std::string::npos || status == 0) break;
        RawAnswer answer;
        answer.status = status;
        // Starts after the status line. The last field ends at headEnd, which moves line to
        // headEnd + 2 and stops the loop; a head without fields starts there and is never entered.
        for (auto line = bytes.find("\r\n", at) + 2; line < headEnd + 2;) {
            const auto lineEnd = bytes.find("\r\n", line);
            const std::string field = bytes.substr(line, lineEnd - line);
            const auto colon = field.find(':');
            if (colon != std::string::npos)
                answer.headers.emplace_back(lowered(field.substr(0, colon)),
                                            trimmed(field.substr(colon + 1)));
            line = lineEnd + 2;
        }
        const auto end = takeBody(answer, bytes, headEnd + 4, ended);
        // An incomplete answer is dropped and at stays on its first byte, so used never counts
        // part of an answer.
        if (!end) break;
        answers.push_back(std::move(answer));
        at = *end;
    }
    if (used) *used = at;
    return answers;
}

std::function<bool(const std::string&)> holdsAnswers(std::size_t count) {
    return [count](const std::string& bytes) {
        // ended stays false here, so an answer framed only by the close is never counted. A 100
        // followed by a complete 200 counts as one.
        const auto answers = answersIn(bytes);
        return std::size_t(std::count_if(answers.begin(), answers.end(), [](const RawAnswer& answer) {
                   return answer.status / 100 != 1;
               })) >= count;
    };
}
