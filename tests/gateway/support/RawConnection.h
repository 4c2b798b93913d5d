#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // What the server sends until enough(everything received in this call) holds,
    // it closes, or limit passes.
    std::string receiveUntil(const std::function<bool(const std::string&)>& enough,
                             std::chrono::milliseconds limit);
    // Whether the server closed or reset the connection.
    bool closed() const { return _closed; }

  private:
    int _socket = -1;
    bool _closed = false;
};

// One answer as it came over a raw connection.
struct RawAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in order
    std::string body;                                         // framing removed

    // The value of the first header of that name (any case), or empty.
    std::string header(const std::string& name) const;
    bool has(const std::string& name) const;
};

// The complete answers at the start of bytes, interim (1xx) answers among them.
// An answer without a length ends with the connection: ended says it did. used,
// when given, gets how many bytes the answers took.
std::vector<RawAnswer> answersIn(const std::string& bytes, bool ended = false, std::size_t* used = nullptr);
// For receiveUntil: the bytes hold count complete final (non-1xx) answers. It
// parses everything received at every read: meant for short answers.
std::function<bool(const std::string&)> holdsAnswers(std::size_t count);

// One chunk of a chunked body: its size in hexadecimal, the extension as given
// (";name=value"), then the data.
std::string chunkOf(const std::string& data, const std::string& extension = {});

// Of a raw answer: the status ("HTTP/1.1 413 ..."), 0 when there is none; the body.
int statusOf(const std::string& answer);
std::string bodyOf(const std::string& answer);
