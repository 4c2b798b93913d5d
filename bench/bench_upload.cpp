// Uploads one large file through the console's direct object-storage upload to a local HTTP
// server, and has curl upload the same file to the same server, in several rounds that
// alternate curl and ours. Prints the median, smallest and largest ratio of the client's
// throughput to curl's, and the client's peak memory above idle during the uploads.
//
//   build/bin/bench_upload [size in MiB, default 1024] [--rounds N]

#include "BenchRounds.h"
#include "TempPlatform.h"
#include "core/Store.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Runs an upload gateway and its object storage as one HTTP server inside the process, then times
// Store and a curl child process sending the same file to the same address. The server counts the
// body bytes and drops them, and that count decides whether a run was complete. The counter is
// reset at the start of each run, so runs must not overlap. Memory is sampled from a timer that
// ticks only while the client uploads.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the value in units of 1,024 bytes, hence the factor.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

void writeFileOfSize(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (qint64 written = 0; written < size; written += chunk.size())
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The size counts only as the first argument, so "--rounds 3" alone keeps the default of 1024
    // MiB.
    const bool sizeGiven = arguments.size() > 1 && !arguments[1].startsWith(QLatin1String("--"));
    const qint64 size = (sizeGiven ? arguments[1].toLongLong() : 1024) * 1024 * 1024;

    auto platform = std::make_shared<TempPlatform>();
    const QString file = platform->root() + QStringLiteral("/pack.7z.001");
    writeFileOfSize(file, size);

    httplib::Server server;
    // The server's threads add to it while the main thread resets and reads it.
    std::atomic<qint64> received{0};
    server.Put("/obj",
               [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                   // Takes the body piece by piece and keeps just its length. The server lives in
                   // the measured process, so a stored body would show up as the client's memory.
                   reader([&](const char*, size_t length) {
                       received += static_cast<qint64>(length);
                       return true;
                   });
                   res.status = 200;
               });
    server.set_payload_max_length(std::numeric_limits<size_t>::max());
    // The port is bound before the next handler is registered, because the addresses it hands out
    // contain the port.
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    server.Post("/admin/upload-urls", [&](const httplib::Request&, httplib::Response& res) {
        // One entry for the one file; its address is the /obj route that curl also uses, so both
        // sides meet the same receiving code.
        const Json answer = {{"files", Json::array({Json{{"url", base + "/obj"},
                                                         {"object_key", "k"},
                                                         {"file_name", "pack.7z.001"},
                                                         {"bytes", size}}})}};
        res.set_content(answer.dump(), "application/json");
    });
    server.Post("/admin/complete-upload", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"count":1})", "application/json");
    });
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Store store(platform);
    store.adminToken = QStringLiteral("bench");
    const Json config = {{"api_mode", "cloud"}, {"gateway_url", base}};

    // Read once, after the server and the Store exist and before the first round. The peak starts
    // from it and runs over all rounds, so the difference cannot be negative.
    const qint64 idle = residentBytes();
    qint64 peak = idle;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentBytes()); });

    const QStringList files = {file};
    const QStringList names = {QStringLiteral("pack.7z.001")};
    auto clientRun = [&] {
        received = 0;
        sampler.start(10);
        QElapsedTimer clock;
        clock.start();
        bool finished = false;
        QString outcome;
        auto run = [&]() -> QCoro::Task<> {
            try {
                outcome =
                    co_await store._uploadDirectlyToCloud(QStringLiteral("bench"), files, names, config);
            } catch (const std::exception& e) {
                outcome = QString::fromUtf8(e.what());
            }
            // Set after success and after an exception alike, so a failed upload still ends the
            // wait below.
            finished = true;
            QCoreApplication::quit();
        };
        run();
        // The coroutine may finish before it ever suspends. Its quit() would then come before
        // exec(), which would wait for a quit that never comes.
        if (!finished) QCoreApplication::exec();
        const double seconds = clock.elapsed() / 1000.0;
        sampler.stop();
        // The count must match exactly, so a short upload fails, and so does one that sent part of
        // the file twice. The returned text is used just for the message.
        if (received.load() != size) qFatal("the client's upload failed: %s", qPrintable(outcome));
        return seconds;
    };
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    auto curlRun = [&] {
        received = 0;
        QElapsedTimer clock;
        clock.start();
        // The empty "Expect:" removes that header, so curl sends the body at once instead of first
        // waiting for a 100 Continue answer. The exit code is not used; the byte count below
        // decides.
        QProcess::execute(curl, {"-s", "-o", "/dev/null", "-H", "Expect:", "-T", file,
                                 QString::fromStdString(base + "/obj")});
        const double seconds = clock.elapsed() / 1000.0;
        if (received.load() != size) qFatal("curl's upload failed");
        return seconds;
    };

    const double mib = size / (1024.0 * 1024.0);
    const int rounds = BenchRounds::fromArguments(arguments);
    QList<double> ratios, clientSpeeds, curlSpeeds;
    std::printf("file: %.0f MiB; %d rounds, curl first in even rounds, the client in odd ones\n", mib,
                rounds);
    for (int round = 0; round < rounds; ++round) {
        double clientSeconds = 0, curlSeconds = 0;
        BenchRounds::alternate(
            round, [&] { curlSeconds = curlRun(); }, [&] { clientSeconds = clientRun(); });
        clientSpeeds << mib / clientSeconds;
        curlSpeeds << mib / curlSeconds;
        // For one file size, the inverse ratio of the times is the ratio of the speeds: curl 1.2 s
        // and the client 1.0 s give 1.2, so above 1 the client is faster.
        ratios << curlSeconds / clientSeconds;
        std::printf("round %d: client %.1f MiB/s, curl %.1f MiB/s, ratio %.2f\n", round + 1,
                    clientSpeeds.last(), curlSpeeds.last(), ratios.last());
        std::fflush(stdout);
    }

    // stop() makes listen_after_bind return, which lets join() finish; a thread still joinable at
    // its destruction would end the program.
    server.stop();
    serving.join();

    using BenchRounds::describe;
    std::printf("client: %s MiB/s\n", qPrintable(describe(clientSpeeds, 1)));
    std::printf("curl:   %s MiB/s\n", qPrintable(describe(curlSpeeds, 1)));
    std::printf("throughput ratio client/curl: %s (goal >= 1.0)\n", qPrintable(describe(ratios)));
    std::printf("peak memory above idle during the uploads: %.1f MB (goal < 100 MB)\n", (peak - idle) / 1e6);
    return 0;
}
