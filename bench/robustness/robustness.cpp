// gateway-robustness-bench: how the gateway holds up against hostile clients on
// loopback. Prints
//   1. the gateway program's resident memory, idle and at its peak, while 16
//      clients each try to send 1 GiB to /auth/login, half of them chunked and
//      half without any length (goal: under 100 MB above idle);
//   2. the 99th percentile of /catalog while 64 slow connections stay open and
//      48 clients flood /auth/register from 48 addresses (goal: under 50 ms),
//      and the fewest workers left free meanwhile;
//   3. the same with 10,000 idle connections held open beside them, from 200
//      loopback addresses: the 99th percentile of /catalog (goal: under 50 ms)
//      and the gateway program's resident memory (goal: under 200 MB), with how
//      many of the idle connections stayed open and how many the gateway closed,
//      refused or never took.
// BENCH_SECONDS sets how long parts 2 and 3 run (default 10), BENCH_IDLE_CONNECTIONS
// the idle crowd of part 3 (default 10000). The bench raises its own descriptor
// limit to the hard limit; the gateway program it starts inherits it.
// PELKO_GATEWAY_BINARY names another gateway program for parts 1 and 3; part 2
// always measures the server built into the bench.
#include "GatewayProcess.h"
#include "HostileClients.h"
#include "IdleConnections.h"
#include "RawConnection.h"

#include "config/GatewayConfig.h"
#include "core/Log.h"
#include "http/GatewayServer.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t offeredBytes = 1ull << 30;
// Idle connections from one address: under the gateway's default cap of 64, with
// room for a connection it has closed but not yet counted out.
constexpr int idlePerAddress = 50;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// Raises this process's descriptor limit to its hard limit and answers it.
rlim_t raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

void warmUp(int port) {
    httplib::Client warm("127.0.0.1", port);
    for (int i = 0; i < 20; ++i)
        warm.Get("/catalog");
}

// /catalog asked for again and again, one request at a time, until the deadline.
struct CatalogLatencies {
    std::vector<double> milliseconds;
    int failed = 0;

    void measure(int port, Clock::time_point until) {
        httplib::Client catalog("127.0.0.1", port);
        while (Clock::now() < until) {
            const auto start = Clock::now();
            const auto answer = catalog.Get("/catalog");
            milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!answer || answer->status != 200) ++failed;
            std::this_thread::sleep_for(10ms);
        }
    }
    void print() const {
        std::printf(
            "  /catalog p50 %.1f ms, p99 %.1f ms (goal < 50 ms), max %.1f ms, %zu requests, %d failed\n",
            percentile(milliseconds, 0.5), percentile(milliseconds, 0.99),
            milliseconds.empty() ? 0 : *std::max_element(milliseconds.begin(), milliseconds.end()),
            milliseconds.size(), failed);
    }
};

// Measures /catalog for `seconds` while HostileClients take what they can,
// calling sample() every `every` meanwhile, and prints what happened under the
// heading.
void underAttack(int port, int seconds, std::chrono::milliseconds every, const std::function<void()>& sample,
                 const std::string& heading) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    HostileClients hostile(port, until);
    std::thread sampler([&] {
        while (Clock::now() < until) {
            sample();
            std::this_thread::sleep_for(every);
        }
    });
    std::this_thread::sleep_for(500ms);
    CatalogLatencies catalog;
    catalog.measure(port, until);
    hostile.join();
    sampler.join();
    std::printf("%s, %d s:\n", heading.c_str(), seconds);
    catalog.print();
    std::printf("  registrations created %d, throttled (429) %d, refused busy (503) or cut %d\n",
                hostile.created(), hostile.throttled(), hostile.refusedOrCut());
}

// 1. Bodies that never end, against the gateway program itself.
void endlessBodies() {
    GatewayProcess gateway;
    const int port = gateway.port();
    warmUp(port);
    const double idle = gateway.residentMegabytes();

    std::atomic<std::uint64_t> delivered = 0;
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            const bool chunked = i % 2 == 0;
            const std::string head = loginHead + (chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "\r\n");
            const std::string block(64 * 1024, 'a');
            const std::string filler = chunked ? "10000\r\n" + block + "\r\n" : block;
            // Each client offers its gigabyte again and again as the gateway cuts it off.
            std::uint64_t offered = 0;
            while (offered < offeredBytes && Clock::now() - start < 60s) {
                std::uint64_t sent = 0;
                try {
                    RawConnection connection(port);
                    connection.send(head);
                    sent = connection.flood(filler, offeredBytes - offered, 30s);
                    connection.receive(1s);
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(10ms); // refused: offer again
                }
                offered += std::max<std::uint64_t>(sent, filler.size());
                delivered += sent;
            }
        });
    for (std::thread& client : clients)
        client.join();
    const double peak = gateway.peakResidentMegabytes();
    std::printf("16 clients offering 1 GiB each to /auth/login (8 chunked, 8 without length), %.1f s:\n"
                "  gateway resident memory idle %.1f MB, peak %.1f MB, rise %.1f MB (goal < 100 MB)\n"
                "  bytes the clients got onto the wire: %.1f MB\n",
                std::chrono::duration<double>(Clock::now() - start).count(), idle, peak, peak - idle,
                double(delivered) / (1 << 20));
}

// 2. Slow connections and a registration flood while /catalog is measured, with
// the gateway in this process so that its free workers can be watched.
void slowClientsAndFlood(int seconds) {
    Log::setLevel(Log::Level::Warn);
    QTemporaryDir dir;
    GatewayConfig config;
    config.set("data_dir", dir.path().toStdString());
    config.set("listen_port", "0");
    GatewayServer server(config);
    const int port = server.start();
    const int workers = int(config.integer("workers"));
    const int transferWorkers = int(config.integer("transfer_workers"));

    int fewestFree = workers;
    int fewestTransferFree = transferWorkers;
    underAttack(
        port, seconds, 5ms,
        [&] {
            fewestFree = std::min(fewestFree, server.freeWorkers());
            fewestTransferFree = std::min(fewestTransferFree, server.freeTransferWorkers());
        },
        "64 slow connections and 48 addresses flooding /auth/register");
    std::printf("  workers left free: at least %d of %d; transfer workers: at least %d of %d\n", fewestFree,
                workers, fewestTransferFree, transferWorkers);
    server.stop();
}

// 3. Part 2 again, beside a crowd of idle connections, against the gateway
// program: its resident memory is then its own, and the two ends of every
// connection count against two processes' descriptor limits, not one.
void idleCrowd(int seconds, int count) {
    GatewayProcess gateway;
    const int port = gateway.port();
    warmUp(port);
    const double idle = gateway.residentMegabytes();
    std::printf("the gateway program's descriptor limit: %ld\n", gateway.descriptorLimit());

    const auto opening = Clock::now();
    IdleConnections crowd(port, count, idlePerAddress, "127.0.16.1");
    while (crowd.open() < count && Clock::now() - opening < 30s)
        std::this_thread::sleep_for(20ms);
    const double openingSeconds = std::chrono::duration<double>(Clock::now() - opening).count();
    const int reached = crowd.open();
    const double withCrowd = gateway.residentMegabytes();
    const long cutBefore = crowd.cut(), refusedBefore = crowd.refused(), failedBefore = crowd.failed();

    int fewestOpen = count;
    double highest = withCrowd;
    underAttack(
        port, seconds, 100ms,
        [&] {
            fewestOpen = std::min(fewestOpen, crowd.open());
            highest = std::max(highest, gateway.residentMegabytes());
        },
        std::to_string(count) + " idle connections from " + std::to_string(crowd.addresses()) +
            " addresses beside 64 slow connections and 48 addresses flooding /auth/register");
    std::printf(
        "  idle connections open: %d of %d after %.1f s of opening; at least %d while measured, %d at "
        "the end\n"
        "  while measured, idle connections closed by the gateway %ld, refused (503) %ld, not "
        "taken (connection failed or timed out) %ld\n",
        reached, count, openingSeconds, fewestOpen, crowd.open(), crowd.cut() - cutBefore,
        crowd.refused() - refusedBefore, crowd.failed() - failedBefore);
    std::printf(
        "  gateway resident memory idle %.1f MB, with the idle connections open %.1f MB, highest while "
        "measured %.1f MB (goal < 200 MB), peak %.1f MB\n",
        idle, withCrowd, highest, gateway.peakResidentMegabytes());
}

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = fromEnvironment("BENCH_SECONDS", 10);
    const int idleConnections = fromEnvironment("BENCH_IDLE_CONNECTIONS", 10000);
    try {
        const rlim_t descriptors = raiseDescriptorLimit();
        std::printf("gateway program: %s\ndescriptor limit of this bench, which the program inherits: %llu\n",
                    qPrintable(GatewayProcess::binary()), static_cast<unsigned long long>(descriptors));
        // The crowd's ends, the other clients' and the bench's own files.
        if (descriptors < rlim_t(idleConnections) + 1024)
            throw std::runtime_error("the descriptor limit is too low for the idle connections (ulimit -Hn)");
        endlessBodies();
        slowClientsAndFlood(seconds);
        idleCrowd(seconds, idleConnections);
    } catch (const std::exception& failure) {
        std::cerr << "robustness bench failed: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
