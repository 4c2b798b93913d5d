/*
 * Keeps two groups of threads busy against one port until a shared deadline. The slow ones hold
 * connections open with a trickle of bytes; the flooding ones send a whole registration, wait for
 * the answer and count it. The threads use this object throughout, so the destructor joins them
 * before its members go.
 */
#include "HostileClients.h"

#include "RawConnection.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int slowClients = 64;
constexpr int floodingAddresses = 48;

} // namespace

HostileClients::HostileClients(int port, Clock::time_point until) : _port(port), _until(until) {
    for (int i = 0; i < slowClients; ++i)
        _threads.emplace_back([this, i] { slow(i); });
    for (int i = 0; i < floodingAddresses; ++i)
        _threads.emplace_back([this, i] { flood(i); });
}

HostileClients::~HostileClients() {
    join();
}

void HostileClients::join() {
    for (std::thread& thread : _threads)
        thread.join();
    // Lets join() be called again, as the destructor does after an explicit call: joining a thread
    // twice would throw.
    _threads.clear();
}

void HostileClients::slow(int index) {
    const std::string address = "127.0.1." + std::to_string(index + 1);
    // Even clients never finish their head. Odd ones announce 100000 bytes of body but add one
    // every half second, some 20 in 10 s.
    const std::string start = index % 2 == 0 ? "GET /catalog HTTP/1.1\r\nHost: gateway\r\nX-Slow: "
                                             : loginHead + "Content-Length: 100000\r\n\r\n{";
    while (Clock::now() < _until) {
        try {
            RawConnection connection(_port, address);
            if (!connection.send(start)) continue;
            while (Clock::now() < _until && connection.send("a", 1s))
                std::this_thread::sleep_for(500ms);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(100ms); // refused: try again
        }
    }
}

void HostileClients::flood(int index) {
    const std::string address = "127.0.3." + std::to_string(index + 1);
    while (Clock::now() < _until) {
        const std::string body = R"({"username":"flood_)" + std::to_string(_serial++) +
                                 R"(","password":"secret-pass","device_id":"bench"})";
        // Stays 0 when the connection throws, so that each round adds to exactly one counter; a
        // 503 falls into the last one too.
        int status = 0;
        try {
            RawConnection connection(_port, address);
            connection.send("POST /auth/register HTTP/1.1\r\nHost: gateway\r\nConnection: close\r\n"
                            "Content-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
            status = statusOf(connection.receive(10s));
        } catch (const std::exception&) {
            std::this_thread::sleep_for(100ms); // refused: counted as cut
        }
        (status == 201 ? _created : status == 429 ? _throttled : _refusedOrCut)++;
    }
}
