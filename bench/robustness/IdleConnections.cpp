/*
 * Keeps a fixed set of non-blocking sockets connected from one thread, through epoll. A slot goes
 * from Closed to Connecting in openDue(), to Open in connected(), and back to Closed through
 * drop() when connecting fails or readFrom() meets the end of the connection. Until the destructor
 * has joined the thread, only that thread changes the slots; other threads follow the crowd
 * through the atomic counters.
 */
#include "IdleConnections.h"

#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

const std::string keptAliveRequest = "GET /updates/latest HTTP/1.1\r\nHost: gateway\r\n\r\n";
// Connections being made at once: what a listen queue takes without dropping
// handshakes, which would only come back a second later.
constexpr int mostConnecting = 256;
constexpr auto connectLimit = 5s;
// After a refusal or a failed connection, so that a server turning everyone
// away is not asked again in a tight loop.
constexpr auto pauseAfterFailure = 100ms;

// The loopback address `steps` addresses after first.
std::string addressAfter(const std::string& first, int steps) {
    in_addr address{};
    if (::inet_pton(AF_INET, first.c_str(), &address) != 1)
        throw std::runtime_error("not an address: " + first);
    address.s_addr = htonl(ntohl(address.s_addr) + std::uint32_t(steps));
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address, text, sizeof(text));
}

} // namespace

IdleConnections::IdleConnections(int port, int count, int perAddress, const std::string& firstAddress)
    : _port(port), _perAddress(perAddress), _slots(std::size_t(count)) {
    _epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (_epoll < 0) throw std::runtime_error("cannot make an epoll instance");
    for (int i = 0; i < count; ++i) {
        _slots[std::size_t(i)].address = addressAfter(firstAddress, i / perAddress);
        _slots[std::size_t(i)].keptAlive = i % 2 == 1;
    }
    // Started last, since the thread uses the epoll instance and the slots at once. The slots must
    // not be resized from here on: events refer to them by index.
    _holder = std::thread([this] { hold(); });
}

IdleConnections::~IdleConnections() {
    _stopping = true;
    _holder.join();
    for (Slot& slot : _slots)
        if (slot.socket >= 0) ::close(slot.socket);
    ::close(_epoll);
}

int IdleConnections::addresses() const {
    // Rounded up, to count a last address that is only partly used: 101 connections at 50 each
    // need 3.
    return int((_slots.size() + std::size_t(_perAddress) - 1) / std::size_t(_perAddress));
}

void IdleConnections::hold() {
    int connecting = 0;
    std::vector<epoll_event> events(1024);
    while (!_stopping) {
        openDue(connecting);
        // Neither a slot falling due nor _stopping wakes epoll, so the 20 ms limit bounds how long
        // either goes unnoticed.
        const int ready = ::epoll_wait(_epoll, events.data(), int(events.size()), 20);
        for (int i = 0; i < ready; ++i) {
            Slot& slot = _slots[events[std::size_t(i)].data.u32];
            if (slot.state == State::Connecting)
                connected(slot, connecting);
            else
                readFrom(slot);
        }
    }
}

void IdleConnections::openDue(int& connecting) {
    const auto now = Clock::now();
    for (std::uint32_t index = 0; index < _slots.size(); ++index) {
        Slot& slot = _slots[index];
        // The handshake took longer than connectLimit. drop() moves due past now, so the check
        // below leaves this slot alone until a later pass.
        if (slot.state == State::Connecting && now >= slot.due) {
            --connecting;
            ++_failed;
            drop(slot, pauseAfterFailure);
        }
        if (slot.state != State::Closed || now < slot.due || connecting >= mostConnecting) continue;
        slot.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (slot.socket < 0) throw std::runtime_error("cannot open a socket (descriptor limit?)");
        // The port is chosen at connect(), for the whole address pair: a bound
        // port would be held for this address whatever the destination.
        const int yes = 1;
        ::setsockopt(slot.socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof(yes));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, slot.address.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(std::uint16_t(_port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        // EINPROGRESS is the usual answer of a non-blocking connect. On a failure here the slot
        // has not been added to connecting yet, so nothing is taken off.
        if (::bind(slot.socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            (::connect(slot.socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0 &&
             errno != EINPROGRESS)) {
            ++_failed;
            drop(slot, pauseAfterFailure);
            continue;
        }
        epoll_event wanted{};
        // The socket turns writable when the handshake ends, whether it succeeded or not;
        // connected() finds out which.
        wanted.events = EPOLLOUT;
        wanted.data.u32 = index;
        ::epoll_ctl(_epoll, EPOLL_CTL_ADD, slot.socket, &wanted);
        slot.state = State::Connecting;
        slot.due = now + connectLimit;
        slot.lastStatus = 0;
        ++connecting;
    }
}

void IdleConnections::connected(Slot& slot, int& connecting) {
    --connecting;
    int error = 0;
    socklen_t length = sizeof(error);
    ::getsockopt(slot.socket, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        ++_failed;
        drop(slot, pauseAfterFailure);
        return;
    }
    ++_opened;
    ++_open;
    epoll_event wanted{};
    wanted.events = EPOLLIN | EPOLLRDHUP;
    // EPOLL_CTL_MOD replaces the stored data along with the events, so the slot's index has to be
    // given again.
    wanted.data.u32 = std::uint32_t(&slot - _slots.data());
    ::epoll_ctl(_epoll, EPOLL_CTL_MOD, slot.socket, &wanted);
    slot.state = State::Open;
    if (slot.keptAlive) ::send(slot.socket, keptAliveRequest.data(), keptAliveRequest.size(), MSG_NOSIGNAL);
}

void IdleConnections::readFrom(Slot& slot) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(slot.socket, chunk, sizeof(chunk), 0);
        if (got > 0) {
            if (const int status = statusOf(std::string(chunk, std::size_t(got))); status != 0)
                slot.lastStatus = status;
            continue;
        }
        // Nothing more to read for now, and the connection is still open. A read of 0 or another
        // error means it has ended.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        --_open;
        // A 503 read before the end makes it a refusal, which waits 100 ms; with a 200 or no
        // answer it is a cut, and the next pass of openDue() may open it again.
        if (slot.lastStatus == 503) {
            ++_refused;
            drop(slot, pauseAfterFailure);
        } else {
            ++_cut;
            drop(slot, 0ms);
        }
        return;
    }
}

// Leaves the counters alone: callers first take the slot out of connecting or _open, if it was
// counted there, and note the reason.
void IdleConnections::drop(Slot& slot, std::chrono::milliseconds pause) {
    ::close(slot.socket); // also takes it out of the epoll set
    slot.socket = -1;
    slot.state = State::Closed;
    slot.due = Clock::now() + pause;
}
