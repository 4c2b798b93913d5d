// Downloads a single-file pack and a multi-volume archive pack from a local HTTP server
// through Store::_downloadFromCos and compares with curl (and curl plus 7-Zip by hand)
// fetching the same files in the same run, in several rounds that alternate curl and ours.
// Prints the median, smallest and largest throughput and time ratios, the peak memory above
// idle during the transfers, the longest stall of the event loop, and how much of the file a
// transfer cut halfway fetches in all.
//
//   bench_download [--single-mib N] [--volume-mib N] [--volumes N] [--rounds N]

#include "BenchRounds.h"
#include "core/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Times Store's transfers inside this process against curl and 7-Zip run as child processes, all
// fed by one LocalServer on the loopback address. main prepares the served files, starts the
// server, writes a client config that names its port and then builds the Store on a BenchPlatform,
// so the client's folders lie inside one temporary directory. Each round goes through transfer()
// for our side and timed() for the other, and removes its output before the next run. A last
// transfer is cut on purpose and judged by the server's byte counter.
class BenchPlatform : public Platform {
  public:
    explicit BenchPlatform(QString root) : _root(std::move(root)) {}
    QString executableDir() const override { return _root + "/app"; }
    QString userProfileDir() const override { return _root + "/profile"; }
    QString fixedRoot() const override { return _root + "/Wendmoor"; }

  private:
    QString _root;
};

// Takes the number from the VmRSS line: "VmRSS:   51200 kB" is cut after the colon and trimmed,
// and the part before the space gives 51200. The figure covers the whole process, the server
// threads included; without such a line the answer is 0.
qint64 residentKiB() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Incompressible content, written in slices so making it costs no memory.
void writeNoise(const QString& path, qint64 bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray slice(1 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so figures from different runs rest on the
    // same content.
    QRandomGenerator generator(42);
    for (qint64 written = 0; written < bytes; written += slice.size()) {
        // fillRange counts 32-bit words, hence the division: 1 MiB is 262,144 words.
        generator.fillRange(reinterpret_cast<quint32*>(slice.data()), slice.size() / 4);
        // The last slice is cut to what is left, so a size that is not a whole number of MiB still
        // comes out exact.
        file.write(slice.constData(), std::min<qint64>(slice.size(), bytes - written));
    }
}

// Blocks without a time limit and ends the benchmark if the program cannot start or answers with a
// non-zero code, so a failed command never enters the figures as a fast one.
void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
}

// The position in the list is the file_index a client asks for, so archive volumes must stand in
// volume order.
struct ServedPack {
    QStringList files; // absolute paths, in order
};

// The gateway's address endpoint and the storage, streaming each file from disk.
class LocalServer {
  public:
    explicit LocalServer(QMap<QString, ServedPack> packs) : _packs(std::move(packs)) {
        // Answers one file at a time: the address for the asked index, plus the count of files in
        // the pack. The address leads back to the /files route below, on this same server.
        _server.Post("/cos/download-url",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         const auto body = nlohmann::json::parse(request.body);
                         const QString id = QString::fromStdString(body["pack_id"].get<std::string>());
                         const int index = body["file_index"].get<int>();
                         const QString path = _packs[id].files[index];
                         nlohmann::json answer = {{"url", url(id, index).toStdString()},
                                                  {"file_count", _packs[id].files.size()},
                                                  {"file_name", QFileInfo(path).fileName().toStdString()}};
                         response.set_content(answer.dump(), "application/json");
                     });
        _server.Get(
            R"(/files/([^/]+)/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
                const QString path =
                    _packs[QString::fromStdString(request.matches[1])].files[std::stoi(request.matches[2])];
                // Shared because the content provider runs after this handler has returned; its
                // copy of the pointer keeps the file open until the answer is over.
                auto file = std::make_shared<QFile>(path);
                file->open(QIODevice::ReadOnly);
                // A validator, so that a cut transfer may continue where it stopped.
                response.set_header("ETag", QStringLiteral("\"%1-%2\"")
                                                .arg(file->size())
                                                .arg(QFileInfo(path).lastModified().toMSecsSinceEpoch())
                                                .toStdString());
                // Reading and resetting in one step hands the cut to a single request. The request
                // that follows sees -1 and is served to its end.
                const qint64 cutAt = _cutNextAt.exchange(-1);
                response.set_content_provider(
                    file->size(), "application/octet-stream",
                    [this, file, cutAt](size_t offset, size_t length, httplib::DataSink& sink) {
                        // One 256 KiB buffer for each server thread, reused for all pieces. The
                        // server shares the process whose memory is sampled, so whole files held
                        // here would count against the client.
                        static thread_local QByteArray buffer(1 << 18, Qt::Uninitialized);
                        if (cutAt >= 0 && qint64(offset) >= cutAt) return false; // the connection ends here
                        qint64 wanted = std::min<qint64>(qint64(length), buffer.size());
                        // Shortens the last piece so that sending stops exactly at the cut. With
                        // the cut at 1,000,000 and the offset at 786,432, 213,568 bytes are read
                        // instead of 262,144; the next call starts at the cut and returns false.
                        if (cutAt >= 0) wanted = std::min(wanted, cutAt - qint64(offset));
                        file->seek(offset);
                        const qint64 n = file->read(buffer.data(), wanted);
                        sink.write(buffer.constData(), n);
                        // Counts the pieces of all file answers, those to curl too, so a caller
                        // compares the value before and after its own transfer.
                        _bytesServed += n;
                        return n > 0;
                    });
            });
        // The port is known before the listening thread starts, so the handlers can build
        // addresses from it without a lock.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Holds the constructor until the server runs, so the first request cannot come too early.
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        // stop() has to come first: it makes listen_after_bind return, and join() would otherwise
        // wait forever.
        _server.stop();
        _thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    QString url(const QString& id, int index) const {
        return base() + QStringLiteral("/files/%1/%2").arg(id).arg(index);
    }

    // The next file answer ends its connection once this many bytes of the file were sent.
    void cutNextAt(qint64 offset) { _cutNextAt = offset; }
    qint64 bytesServed() const { return _bytesServed; }

  private:
    // Atomic because the main thread sets and reads these two values while the server's threads
    // change them.
    std::atomic<qint64> _cutNextAt = -1;
    std::atomic<qint64> _bytesServed = 0;
    QMap<QString, ServedPack> _packs;
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

// One transfer's figures. The two maxima start at 0, so memory that falls below the idle level
// leaves the peak at 0.
struct Measured {
    double seconds = 0;
    qint64 peakAboveIdleKiB = 0;
    qint64 longestStallMs = 0;
};

// Runs one transfer inside the event loop while sampling memory and loop latency.
Measured transfer(Store& store, const Pack& pack, const QString& folder) {
    Measured measured;
    const qint64 idle = residentKiB();
    QElapsedTimer clock, sinceTick;
    QTimer sampler;
    sampler.setInterval(5);
    sinceTick.start();
    // The timer fires in the same event loop the transfer uses. When something blocks the loop the
    // tick comes late, and the time since the previous tick shows it: a quiet loop reads about 5
    // ms, one blocked for 40 ms at least 40.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        measured.peakAboveIdleKiB = std::max(measured.peakAboveIdleKiB, residentKiB() - idle);
        measured.longestStallMs = std::max(measured.longestStallMs, sinceTick.restart());
    });
    bool finished = false;
    QString outcome;
    auto job = std::make_shared<Job>(Job{pack, QStringLiteral("DL-bench")});
    // The coroutine uses the lambda's captured references after it first suspends, so the lambda
    // and the locals must live until finished is set; the loop below sees to that.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            outcome = co_await store._downloadFromCos(pack, job, folder);
        } catch (const std::exception& e) {
            // The error text is kept, and finished is still set below; otherwise the waiting loop
            // would never end.
            outcome = QString::fromUtf8(e.what());
        }
        finished = true;
    };
    clock.start();
    sampler.start();
    runner();
    // WaitForMoreEvents sleeps between events instead of spinning, which would take processor time
    // from the transfer being measured.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    measured.seconds = clock.nsecsElapsed() / 1e9;
    // Success is read from the job and not from the returned text, which serves as the message
    // when the job is not done.
    if (!job->done) qFatal("transfer failed: %s", qPrintable(outcome));
    return measured;
}

double timed(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    // The fallback also applies when the name is the last argument and has no value after it.
    auto option = [&](const QString& name, int fallback) {
        const int at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const qint64 singleBytes = qint64(option("--single-mib", 1024)) << 20;
    const qint64 volumeBytes = qint64(option("--volume-mib", 100)) << 20;
    const int volumeCount = option("--volumes", 3);
    const QString sevenZip = QStandardPaths::findExecutable("7z").isEmpty()
                                 ? QStandardPaths::findExecutable("7zz")
                                 : QStandardPaths::findExecutable("7z");
    // Used both to pack the archive and to unpack it by hand; if the two differed, 7-Zip would
    // fail and run() would end the benchmark.
    const QString password = QStringLiteral("pirdu");

    QTemporaryDir root;
    const QString served = root.path() + "/served";
    QDir().mkpath(served + "/archive-src");
    std::printf("preparing %lld MiB single file and a %d-volume archive...\n", singleBytes >> 20,
                volumeCount);
    std::fflush(stdout);
    writeNoise(served + "/single.bin", singleBytes);
    // Slightly less content than the volumes hold, so the archive spans exactly volumeCount parts.
    writeNoise(served + "/archive-src/content.bin", volumeBytes * volumeCount - (volumeBytes / 2));
    QProcess pack;
    pack.setWorkingDirectory(served + "/archive-src");
    // -mx0 stores without compressing, so the volumes keep the size of the content. The working
    // folder is set to the source folder, so the archive holds the bare name content.bin.
    pack.start(sevenZip, {"a", "-bd", "-mx0", "-v" + QString::number(volumeBytes) + "b", "-p" + password,
                          served + "/volumes/pack.7z", "content.bin"});
    pack.waitForFinished(-1);
    QStringList volumes;
    // Sorting by name puts .001, .002 and so on in volume order, which becomes the file_index
    // order on the server.
    for (const QFileInfo& info : QDir(served + "/volumes").entryInfoList(QDir::Files, QDir::Name))
        volumes << info.absoluteFilePath();

    LocalServer server({{"single", {{served + "/single.bin"}}}, {"multi", {volumes}}});
    QDir().mkpath(root.path() + "/app/data");
    QFile config(root.path() + "/app/data/client_config.json");
    config.open(QIODevice::WriteOnly);
    // Needs the server's port, so the server is built first. The file lies under the folder
    // BenchPlatform gives as executableDir, and is closed, and so flushed, before the Store is
    // created.
    config.write(QStringLiteral(R"({"enabled":true,"gateway_url":"%1"})").arg(server.base()).toUtf8());
    config.close();

    Store store(std::make_shared<BenchPlatform>(root.path()));
    auto benchPack = [](const QString& id, const QString& title) {
        Pack pack;
        pack.id = id;
        pack.source = QStringLiteral("local");
        pack.game = QStringLiteral("基准");
        pack.title = title;
        return pack;
    };
    const Pack single = benchPack(QStringLiteral("single"), QStringLiteral("单文件"));
    const Pack multi = benchPack(QStringLiteral("multi"), QStringLiteral("分卷"));

    const int rounds = BenchRounds::fromArguments(args);
    const double mib = singleBytes / double(1 << 20);
    QList<double> singleRatios, multiRatios, curlSpeeds, oursSpeeds, curlMultiSeconds, oursMultiSeconds;
    qint64 peakSingleKiB = 0, peakMultiKiB = 0, stallSingleMs = 0, stallMultiMs = 0;
    std::printf("%d rounds; curl goes first in even rounds, ours in odd ones\n", rounds);
    for (int round = 0; round < rounds; ++round) {
        // Single file: throughput against curl.
        auto curlSingleRun = [&] {
            const double seconds = timed([&] {
                run("curl", {"-sf", "-o", root.path() + "/curl-single.bin", server.url("single", 0)});
            });
            // Removed after the clock has stopped, so the clean-up is not part of the time; the
            // same holds for the other three runs.
            QFile::remove(root.path() + "/curl-single.bin");
            return seconds;
        };
        auto oursSingleRun = [&] {
            const Measured measured = transfer(store, single, root.path() + "/ours-single");
            QDir(root.path() + "/ours-single").removeRecursively();
            return measured;
        };
        double curlSingle = 0;
        Measured oursSingle;
        BenchRounds::alternate(
            round, [&] { curlSingle = curlSingleRun(); }, [&] { oursSingle = oursSingleRun(); });

        // Archive: download plus extraction against curl plus 7-Zip by hand.
        auto curlMultiRun = [&] {
            const double seconds = timed([&] {
                // The volumes are fetched one after another and keep their names, because 7-Zip is
                // given the .001 file and finds the following parts beside it by name.
                for (int i = 0; i < volumes.size(); ++i)
                    run("curl", {"-sf", "-o", root.path() + "/curl-multi/" + QFileInfo(volumes[i]).fileName(),
                                 "--create-dirs", server.url("multi", i)});
                run(sevenZip, {"x", root.path() + "/curl-multi/pack.7z.001", "-p" + password,
                               "-o" + root.path() + "/curl-out", "-y"});
            });
            QDir(root.path() + "/curl-multi").removeRecursively();
            QDir(root.path() + "/curl-out").removeRecursively();
            return seconds;
        };
        auto oursMultiRun = [&] {
            const Measured measured = transfer(store, multi, root.path() + "/ours-multi");
            QDir(root.path() + "/ours-multi").removeRecursively();
            return measured;
        };
        double curlMulti = 0;
        Measured oursMulti;
        BenchRounds::alternate(
            round, [&] { curlMulti = curlMultiRun(); }, [&] { oursMulti = oursMultiRun(); });

        // The two ratios point in opposite directions. Here curl's time is on top, so 2.0 s
        // against our 1.6 s gives 1.25 and more is better; for the archive our time is on top, so
        // 6 s against 8 s gives 0.75 and less is better.
        singleRatios << curlSingle / oursSingle.seconds;
        multiRatios << oursMulti.seconds / curlMulti;
        curlSpeeds << mib / curlSingle;
        oursSpeeds << mib / oursSingle.seconds;
        curlMultiSeconds << curlMulti;
        oursMultiSeconds << oursMulti.seconds;
        // Memory and stalls keep the worst value of all rounds, since a median would hide a single
        // bad one.
        peakSingleKiB = std::max(peakSingleKiB, oursSingle.peakAboveIdleKiB);
        peakMultiKiB = std::max(peakMultiKiB, oursMulti.peakAboveIdleKiB);
        stallSingleMs = std::max(stallSingleMs, oursSingle.longestStallMs);
        stallMultiMs = std::max(stallMultiMs, oursMulti.longestStallMs);
        std::printf(
            "round %d: single curl %.0f MiB/s, ours %.0f MiB/s, ratio %.2f; archive curl + 7-Zip %.2f s, "
            "ours %.2f s, ratio %.2f\n",
            round + 1, mib / curlSingle, mib / oursSingle.seconds, singleRatios.last(), curlMulti,
            oursMulti.seconds, multiRatios.last());
        std::fflush(stdout);
    }

    // A transfer cut halfway: the job goes on from the cut, so little more than the file crosses.
    const qint64 servedBefore = server.bytesServed();
    server.cutNextAt(singleBytes / 2);
    transfer(store, single, root.path() + "/ours-cut");
    // The figure would be 1.5 if the transfer started again from zero after the cut: half the
    // file, then all of it. Going on exactly from the cut gives 1.0.
    const double fetchedPerFile = double(server.bytesServed() - servedBefore) / double(singleBytes);
    QDir(root.path() + "/ours-cut").removeRecursively();

    using BenchRounds::describe;
    std::printf("single file %.0f MiB: curl %s MiB/s, ours %s MiB/s\n", mib,
                qPrintable(describe(curlSpeeds, 0)), qPrintable(describe(oursSpeeds, 0)));
    std::printf("throughput ratio to curl: %s (goal >= 1.0)\n", qPrintable(describe(singleRatios)));
    std::printf("%lld volumes + extraction: curl + 7-Zip %s s, ours %s s\n", qint64(volumes.size()),
                qPrintable(describe(curlMultiSeconds)), qPrintable(describe(oursMultiSeconds)));
    std::printf("total time ratio to curl + 7-Zip: %s (goal <= 0.8)\n", qPrintable(describe(multiRatios)));
    std::printf(
        "peak memory above idle during transfer, largest of all rounds: %.1f MB single, %.1f MB archive "
        "(goal < 100 MB)\n",
        peakSingleKiB / 1024.0, peakMultiKiB / 1024.0);
    std::printf("cut at 50 %%: %.3f times the file fetched in all (goal <= 1.05)\n", fetchedPerFile);
    std::printf("longest event-loop stall of all rounds: %lld ms single, %lld ms archive (goal < 50 ms)\n",
                stallSingleMs, stallMultiMs);
    return 0;
}
