#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A TCP connection to a server on loopback that sends exactly the bytes it is
// given, for requests no HTTP client would make: endless bodies, heads that
// never end, clients that stall. It may leave from any loopback address
// (127.0.0.0/8), so that many clients can be told apart by address.
class RawConnection {
  public:
    explicit RawConnection(int port, const std::string& fromAddress = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends all of bytes within limit; answers false once the server closed.
    bool send(const std::string& bytes, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Sends filler again and again, up to most bytes, until the server answers
    // or closes; answers how many bytes went out.
    std::uint64_t flood(const std::string& filler, std::uint64_t most, std::chrono::milliseconds limit);
    // Tells the server that nothing more will come (a half close).
    void finishSending();
    // Everything the server sends until it closes, or until limit.
    std::string receive(std::chrono::milliseconds limit);

  private:
    int _socket = -1;
};

// Of a raw answer: the status ("HTTP/1.1 413 ..."), 0 when there is none; the body.
int statusOf(const std::string& answer);
std::string bodyOf(const std::string& answer);
