// gateway-robustness-bench: how the gateway holds up against hostile clients on
// loopback. Prints
//   1. the gateway program's resident memory, idle and at its peak, while 16
//      clients each try to send 1 GiB to /auth/login, half of them chunked and
//      half without any length (goal: under 100 MB above idle);
//   2. the 99th percentile of /catalog while 64 slow connections stay open and
//      48 clients flood /auth/register from 48 addresses (goal: under 50 ms),
//      and the fewest workers left free meanwhile.
// BENCH_SECONDS sets how long the second part runs (default 10).
#include "RawConnection.h"

#include "config/GatewayConfig.h"
#include "core/Log.h"
#include "http/GatewayServer.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t offeredBytes = 1ull << 30;
const std::string loginHead =
    "POST /auth/login HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/json\r\n";

// A line of /proc/PID/status, in megabytes.
double statusMegabytes(qint64 pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// 1. Bodies that never end, against the gateway program itself.
void endlessBodies() {
    QTemporaryDir dir;
    QProcess gateway;
    gateway.start(QCoreApplication::applicationDirPath() + "/pelko-gateway",
                  {"--set", "data_dir=" + dir.path(), "--set", "listen_port=0"});
    int port = 0;
    QString log;
    for (int i = 0; i < 300 && port == 0; ++i) {
        gateway.waitForReadyRead(100);
        log += QString::fromUtf8(gateway.readAllStandardError());
        const auto match = QRegularExpression(R"("event":"listening".*"port":(\d+))").match(log);
        if (match.hasMatch()) port = match.captured(1).toInt();
    }
    if (port == 0) throw std::runtime_error("pelko-gateway did not start");
    httplib::Client warm("127.0.0.1", port);
    for (int i = 0; i < 20; ++i)
        warm.Get("/catalog");
    const double idle = statusMegabytes(gateway.processId(), "VmRSS");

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
    const double peak = statusMegabytes(gateway.processId(), "VmHWM");
    gateway.terminate();
    gateway.waitForFinished(30000);
    std::printf("16 clients offering 1 GiB each to /auth/login (8 chunked, 8 without length), %.1f s:\n"
                "  gateway resident memory idle %.1f MB, peak %.1f MB, rise %.1f MB (goal < 100 MB)\n"
                "  bytes the clients got onto the wire: %.1f MB\n",
                std::chrono::duration<double>(Clock::now() - start).count(), idle, peak, peak - idle,
                double(delivered) / (1 << 20));
}

// 2. Slow connections and a registration flood while /catalog is measured.
void slowClientsAndFlood(int seconds) {
    Log::setQuiet(true);
    QTemporaryDir dir;
    GatewayConfig config;
    config.set("data_dir", dir.path().toStdString());
    config.set("listen_port", "0");
    GatewayServer server(config);
    const int port = server.start();
    const int workers = int(config.integer("workers"));
    const int transferWorkers = int(config.integer("transfer_workers"));
    const auto until = Clock::now() + std::chrono::seconds(seconds);

    // 64 connections from 64 addresses that send their heads or bodies a byte at
    // a time, or nothing; each is opened again when the gateway cuts it off.
    std::vector<std::thread> slow;
    for (int i = 0; i < 64; ++i)
        slow.emplace_back([&, i] {
            const std::string address = "127.0.1." + std::to_string(i + 1);
            const std::string start = i % 2 == 0 ? "GET /catalog HTTP/1.1\r\nHost: gateway\r\nX-Slow: "
                                                 : loginHead + "Content-Length: 100000\r\n\r\n{";
            while (Clock::now() < until) {
                try {
                    RawConnection connection(port, address);
                    if (!connection.send(start)) continue;
                    while (Clock::now() < until && connection.send("a", 1s))
                        std::this_thread::sleep_for(500ms);
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(100ms); // refused: try again
                }
            }
        });

    std::atomic<int> created = 0;
    std::atomic<int> throttled = 0;
    std::atomic<int> busy = 0;
    std::atomic<int> serial = 0;
    std::vector<std::thread> flood;
    for (int i = 0; i < 48; ++i)
        flood.emplace_back([&, i] {
            const std::string address = "127.0.3." + std::to_string(i + 1);
            while (Clock::now() < until) {
                const std::string body = R"({"username":"flood_)" + std::to_string(serial++) +
                                         R"(","password":"secret-pass","device_id":"bench"})";
                int status = 0;
                try {
                    RawConnection connection(port, address);
                    connection.send("POST /auth/register HTTP/1.1\r\nHost: gateway\r\nConnection: close\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
                    status = statusOf(connection.receive(10s));
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(100ms); // refused: counted as cut
                }
                (status == 201 ? created : status == 429 ? throttled : busy)++;
            }
        });

    std::vector<double> latencies;
    int fewestFree = workers;
    int fewestTransferFree = transferWorkers;
    std::thread sampler([&] {
        while (Clock::now() < until) {
            fewestFree = std::min(fewestFree, server.freeWorkers());
            fewestTransferFree = std::min(fewestTransferFree, server.freeTransferWorkers());
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(500ms);
    httplib::Client catalog("127.0.0.1", port);
    int failed = 0;
    while (Clock::now() < until) {
        const auto start = Clock::now();
        const auto answer = catalog.Get("/catalog");
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!answer || answer->status != 200) ++failed;
        std::this_thread::sleep_for(10ms);
    }
    for (std::vector<std::thread>* group : {&slow, &flood})
        for (std::thread& thread : *group)
            thread.join();
    sampler.join();
    std::printf("64 slow connections and 48 addresses flooding /auth/register, %d s:\n"
                "  /catalog p50 %.1f ms, p99 %.1f ms (goal < 50 ms), max %.1f ms, %zu requests, %d failed\n"
                "  registrations created %d, throttled (429) %d, refused busy (503) or cut %d\n"
                "  workers left free: at least %d of %d; transfer workers: at least %d of %d\n",
                seconds, percentile(latencies, 0.5), percentile(latencies, 0.99),
                latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()),
                latencies.size(), failed, created.load(), throttled.load(), busy.load(), fewestFree, workers,
                fewestTransferFree, transferWorkers);
    server.stop();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* seconds = std::getenv("BENCH_SECONDS");
    try {
        endlessBodies();
        slowClientsAndFlood(seconds ? std::atoi(seconds) : 10);
    } catch (const std::exception& failure) {
        std::cerr << "robustness bench failed: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
