#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Connections opened to a server on loopback and then left idle, as a crowd of
// clients between two requests leaves them. Half send nothing at all; half ask
// for /updates/latest once, as the client's refresh does, and keep the
// connection alive afterwards. They leave from consecutive loopback addresses, a
// few from each, so that the server's cap on connections from one address does
// not turn them away. One thread holds them all; a connection the server closes
// is opened again at once, so the crowd keeps its size for as long as the server
// lets it.
class IdleConnections {
  public:
    // count connections, perAddress from each of the addresses that follow
    // firstAddress (127.0.x.y) in turn.
    IdleConnections(int port, int count, int perAddress, const std::string& firstAddress);
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // Open now.
    int open() const { return _open; }
    // Since the start: connections made; closed by the server without a refusal
    // (its idle deadlines); closed with a 503 answer; not made at all (refused,
    // reset or timed out while connecting).
    long opened() const { return _opened; }
    long cut() const { return _cut; }
    long refused() const { return _refused; }
    long failed() const { return _failed; }
    int addresses() const;

  private:
    using Clock = std::chrono::steady_clock;
    enum class State { Closed, Connecting, Open };
    struct Slot {
        int socket = -1;
        State state = State::Closed;
        bool keptAlive = false;
        std::string address;
        Clock::time_point due; // when to open again, or when connecting gives up
        int lastStatus = 0;    // of the last answer that began in a read
    };

    void hold();
    void openDue(int& connecting);
    void connected(Slot& slot, int& connecting);
    void readFrom(Slot& slot);
    // Closes the slot's socket and has it opened again after the pause.
    void drop(Slot& slot, std::chrono::milliseconds pause);

    int _port;
    int _perAddress;
    int _epoll = -1;
    std::vector<Slot> _slots;
    std::atomic<bool> _stopping = false;
    std::atomic<int> _open = 0;
    std::atomic<long> _opened = 0;
    std::atomic<long> _cut = 0;
    std::atomic<long> _refused = 0;
    std::atomic<long> _failed = 0;
    std::thread _holder;
};
