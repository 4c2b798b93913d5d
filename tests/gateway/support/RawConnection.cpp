#include "RawConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

RawConnection::RawConnection(int port, const std::string& fromAddress) {
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(_socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0)
        throw std::runtime_error("cannot connect from " + fromAddress);
    ::fcntl(_socket, F_SETFL, ::fcntl(_socket, F_GETFL) | O_NONBLOCK);
}

RawConnection::~RawConnection() {
    ::close(_socket);
}

bool RawConnection::send(const std::string& bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t now = ::send(_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now > 0) {
            sent += std::size_t(now);
            continue;
        }
        if (now < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd ready{_socket, POLLOUT, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return false;
    }
    return true;
}

std::uint64_t RawConnection::flood(const std::string& filler, std::uint64_t most,
                                   std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::uint64_t sent = 0;
    while (sent < most && Clock::now() < deadline) {
        pollfd ready{_socket, POLLIN | POLLOUT, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) break;
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) break;
        const ssize_t now = ::send(_socket, filler.data(), filler.size(), MSG_NOSIGNAL);
        if (now < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (now > 0) sent += std::uint64_t(now);
    }
    return sent;
}

void RawConnection::finishSending() {
    ::shutdown(_socket, SHUT_WR);
}

std::string RawConnection::receive(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string answer;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(_socket, chunk, sizeof(chunk), 0);
        if (got > 0) {
            answer.append(chunk, std::size_t(got));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return answer;
        pollfd ready{_socket, POLLIN, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return answer;
    }
}

int statusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

std::string bodyOf(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}
