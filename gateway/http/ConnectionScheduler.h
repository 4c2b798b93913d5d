#pragma once

#include "http/HttpConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// How long and how much a client may take; see the gateway's settings.
struct ConnectionLimits {
    std::size_t maxHeadBytes = 16 * 1024;
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds bodyTimeout{30000};
    std::chrono::milliseconds keepAlive{5000};
    std::chrono::milliseconds idle{5000};
    int maxConnectionsPerAddress = 64;
    std::set<std::string> unlimitedAddresses; // trusted proxies carry many clients
    int workers = 32;
    int transferWorkers = 8;
};

// How a request is served, known from its method and path.
struct RequestPlan {
    // An object transfer: served by workers of its own, its body streamed.
    bool transfer = false;
    // The most body bytes, framing included, gathered before a worker takes
    // an ordinary request.
    std::uint64_t bodyBudget = 0;
};

// Owns every client connection. One thread waits on all connections at once for
// the head of each request and, for an ordinary request, its body, within size
// limits and deadlines, so a client sending slowly, or keeping an idle
// connection open, holds no worker. A request whose bytes are all there goes to
// the workers of short requests; object transfers, which may run as long as
// bytes flow, have workers of their own, so that they never take those of short
// requests. After its answer a connection comes back here to wait for its next
// request.
class ConnectionScheduler {
  public:
    // Handles one request on the connection; answers whether the connection
    // may carry another.
    using Handler = std::function<bool(HttpConnection&)>;
    using Planner = std::function<RequestPlan(const std::string& method, const std::string& path)>;
    // Runs on each worker of short requests before it takes its first request,
    // on a few workers at a time.
    using WorkerStart = std::function<void()>;

    ConnectionScheduler(ConnectionLimits limits, Handler handler, Planner planner,
                        WorkerStart workerStart = {});
    ~ConnectionScheduler();

    // Takes a newly accepted socket; refuses it at once past the per-address cap.
    void adopt(int socket);
    // Closes every connection and waits for the workers; requests being handled
    // are cut off.
    void stop();

    // Workers of each pool not handling a request now.
    int freeWorkers() const { return _short.free(); }
    int freeTransferWorkers() const { return _transfer.free(); }

  private:
    class Pool {
      public:
        void start(int threads, std::function<void(std::unique_ptr<HttpConnection>)> work,
                   WorkerStart workerStart = {});
        void post(std::unique_ptr<HttpConnection> connection);
        void stop();
        int free() const { return _free; }

      private:
        // Waits for a turn to run workerStart; false when the pool stops first.
        bool startWorker(const WorkerStart& workerStart);

        std::mutex _mutex;
        std::condition_variable _ready;
        std::condition_variable _startTurn;
        int _starting = 0;
        std::deque<std::unique_ptr<HttpConnection>> _queue;
        std::vector<std::thread> _threads;
        std::atomic<int> _free = 0;
        bool _stopping = false;
    };

    struct Waiting {
        std::unique_ptr<HttpConnection> connection;
        HttpConnection::Clock::time_point deadline;
        bool idle;                // between requests, no byte of the next head yet
        bool inBody = false;      // the head is complete, its body is coming
        std::uint64_t budget = 0; // of the body, while inBody; of what is discarded, while closing
        bool closing = false;     // answered and refused: what the client still sends is read and dropped
    };

    enum class Progress { Waiting, Ready, Done };

    void receive();
    // Reads what the connection has: it waits for more, its request is ready
    // for a worker, or it was answered at once or closed.
    Progress advance(Waiting& entry);
    // advance, handing a ready request to its workers; answers whether the
    // connection still waits.
    bool settle(Waiting& entry);
    bool isTransfer(const HttpConnection& connection) const;
    // Whether the request needs more body bytes before a worker takes it.
    bool gathering(Waiting& entry);
    void wake();
    // Hands the connection whose head is complete to its pool, or answers it.
    void dispatch(std::unique_ptr<HttpConnection> connection);
    // Handles the connection's requests while they follow each other closely.
    void serve(std::unique_ptr<HttpConnection> connection, bool transferWorker);
    void giveBack(Waiting entry);
    // Ends a connection after a refusal: the client, perhaps still sending,
    // gets to read the answer before the connection closes.
    void close(std::unique_ptr<HttpConnection> connection);
    std::shared_ptr<void> countConnection(const std::string& address);

    ConnectionLimits _limits;
    Handler _handler;
    Planner _planner;

    std::mutex _mutex;
    std::vector<Waiting> _arrived; // handed over to the reception thread
    std::mutex _countMutex;
    std::map<std::string, int> _perAddress;
    std::set<HttpConnection*> _busy;
    bool _stopping = false;
    int _wakeRead = -1;
    int _wakeWrite = -1;
    std::thread _reception;
    Pool _short;
    Pool _transfer;
};
