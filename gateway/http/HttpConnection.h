#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One client connection, owned by the connection scheduler between requests and
// by a worker while a request runs. The socket is non-blocking; every read and
// write waits with a limit, so no client can hold a worker longer than the
// limits of the request it is sending.
//
// The request head (request line and headers) is gathered by the scheduler
// without a worker, up to a size limit and a deadline. The body is then read by
// the HTTP library through this stream, within a byte budget and a deadline set
// for the route; a read past either fails, and the reason stays on the
// connection for the answer.
class HttpConnection : public httplib::Stream {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes the socket and makes it non-blocking.
    explicit HttpConnection(int socket);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    const std::string& peerAddress() const { return _peer; }
    // Held until the connection closes (its place in the count per address).
    void holdUntilClosed(std::shared_ptr<void> slot) { _slot = std::move(slot); }

    // Reception, without waiting: takes what the socket holds.
    enum class Head { Incomplete, Complete, TooLarge, Closed };
    Head receiveHead(std::size_t maxHeadBytes);
    bool hasReceivedBytes() const { return !_buffer.empty(); }
    // Of a complete head: the method, the path without its query, a header's
    // value (the first line of that name, empty when none).
    std::string method() const;
    std::string path() const;
    std::string header(const std::string& name) const;
    // Reads more of the body: answers the bytes taken, 0 once the client
    // finished sending, -1 when nothing is there yet, -2 when the connection
    // failed.
    ssize_t receiveBody(std::size_t most);
    std::string_view bodyReceived() const;
    // Sends nothing more: the client reads the answer to its end.
    void finishAnswering();
    // Reads and drops what the client still sends: answers the bytes dropped,
    // 0 once it finished, -1 when nothing is there yet, -2 when it failed.
    ssize_t discardInput();
    // Whether bytes are there, or arrive within the wait.
    bool readableWithin(std::chrono::milliseconds wait) const;
    // Writes a short answer straight to the socket, without waiting (refusals at
    // reception, before any worker).
    void sendNow(int status, const std::string& reason, const std::string& text);

    // Limits of the request about to be handled: the body may take bodyDeadline
    // in all (nullopt: no limit as long as bytes keep coming) and read at most
    // bodyBudget bytes; no single wait may last longer than idle.
    void beginRequest(std::chrono::milliseconds idle);
    void limitBody(std::uint64_t budgetBytes, std::optional<Clock::time_point> deadline);
    void liftBodyLimits();
    // The body could not be read because it ran over its budget or its deadline.
    bool bodyTooLarge() const { return _bodyTooLarge; }
    bool timedOut() const { return _timedOut; }
    // The connection closes after this answer: the rest of the request may
    // still be on its way, and must not be read as a new one.
    void closeAfterAnswer() { _closeAfterAnswer = true; }
    static void closeCurrentAfterAnswer();
    bool closesAfterAnswer() const { return _closeAfterAnswer; }
    // Cuts the connection from any thread, waking a worker blocked on it.
    void cut();

    // The connection of the request this thread handles, or null.
    static HttpConnection* current();
    class Handling {
      public:
        explicit Handling(HttpConnection& connection);
        ~Handling();
    };

    // httplib::Stream
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return _socket; }

  private:
    // Waits until the socket is ready for events, at most until the nearer of the
    // idle limit and the body deadline.
    bool wait(short events);

    int _socket;
    std::string _peer;
    std::shared_ptr<void> _slot;
    std::string _buffer; // bytes received and not yet read
    std::size_t _headBytes = 0;

    std::chrono::milliseconds _idle{5000};
    std::uint64_t _bodyBudget = UINT64_MAX;
    std::optional<Clock::time_point> _bodyDeadline;
    bool _bodyTooLarge = false;
    bool _timedOut = false;
    bool _closeAfterAnswer = false;
};
