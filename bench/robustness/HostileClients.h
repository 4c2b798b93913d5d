#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The head of a sign-in whose body is yet to come.
inline const std::string loginHead =
    "POST /auth/login HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/json\r\n";

// Clients that take what they can from a server on loopback until a deadline:
// 64 connections from 64 addresses (127.0.1.x) that send their heads or bodies a
// byte at a time, or nothing, each opened again when the server cuts it off; and
// 48 addresses (127.0.3.x) registering new accounts as fast as they are answered.
class HostileClients {
  public:
    HostileClients(int port, std::chrono::steady_clock::time_point until);
    // Waits for the deadline and every client.
    ~HostileClients();
    HostileClients(const HostileClients&) = delete;
    HostileClients& operator=(const HostileClients&) = delete;

    void join();
    // Answers to the registrations: 201, 429, anything else or none.
    int created() const { return _created; }
    int throttled() const { return _throttled; }
    int refusedOrCut() const { return _refusedOrCut; }

  private:
    void slow(int index);
    void flood(int index);

    int _port;
    std::chrono::steady_clock::time_point _until;
    std::atomic<int> _created = 0;
    std::atomic<int> _throttled = 0;
    std::atomic<int> _refusedOrCut = 0;
    std::atomic<int> _serial = 0;
    std::vector<std::thread> _threads;
};
