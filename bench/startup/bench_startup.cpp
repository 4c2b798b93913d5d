// Start-up of the client against a local gateway whose catalog holds 2,000 packs: the time
// from starting the process to its first frame with the gateway's packs drawn, beside a
// minimal Qt Widgets program showing one label started the same way in the same run, and
// the client's resident memory once it has been idle for a while. Both programs are started
// in turn, in several rounds that alternate which goes first; the figures are the median,
// smallest and largest of the rounds.
//
//   build/bin/bench_startup [--rounds N] [--packs N] [--idle-seconds N]
//
// Without a display the programs draw off screen (QT_QPA_PLATFORM=offscreen).

#include "../BenchRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>

namespace {

constexpr int frameTimeoutMs = 60000;

qint64 monotonicNanoseconds() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int option(const QStringList& arguments, const QString& name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

void runToEnd(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) qFatal("%s failed", qPrintable(program));
}

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

struct Started {
    double msToFrame = 0;
    qint64 idleKiB = 0;
};

// Starts a program, waits for the frame it reports, lets it idle for idleMs, notes its
// resident memory, and stops it.
Started startAndWatch(const QString& program, const QStringList& arguments, int idleMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 startedAt = monotonicNanoseconds();
    process.start(program, arguments);
    QByteArray output;
    while (!output.contains('\n')) {
        if (!process.waitForReadyRead(frameTimeoutMs)) qFatal("%s reported no frame", qPrintable(program));
        output += process.readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n'));
    if (!line.startsWith("frame ")) qFatal("%s said: %s", qPrintable(program), line.constData());
    Started started;
    started.msToFrame = (line.mid(6).toLongLong() - startedAt) / 1e6;
    QThread::msleep(idleMs);
    started.idleKiB = residentKiB(process.processId());
    process.kill();
    process.waitForFinished();
    return started;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int rounds = BenchRounds::fromArguments(arguments);
    const int packs = option(arguments, QStringLiteral("--packs"), 2000);
    const int idleMs = option(arguments, QStringLiteral("--idle-seconds"), 5) * 1000;
    const QString bin = QCoreApplication::applicationDirPath();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A gateway with the catalog; the packs' images lie on the gateway itself, which has none,
    // so the client falls back to its drawn placeholders without leaving this machine.
    QTemporaryDir work;
    const quint16 port = freePort();
    const QString gatewayUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QFile tiny(work.filePath(QStringLiteral("tiny.bin")));
    tiny.open(QIODevice::WriteOnly);
    tiny.write("x");
    tiny.close();
    std::printf("preparing a gateway with %d packs...\n", packs);
    std::fflush(stdout);
    runToEnd(bin + QStringLiteral("/gateway-bench-fixture"),
             {work.filePath(QStringLiteral("data")), QString::number(packs), tiny.fileName(),
              gatewayUrl + QStringLiteral("/media/images/bench")});
    QProcess gateway;
    QProcessEnvironment gatewayEnvironment = QProcessEnvironment::systemEnvironment();
    gatewayEnvironment.insert(QStringLiteral("PELKO_GATEWAY_DATA_DIR"),
                              work.filePath(QStringLiteral("data")));
    gatewayEnvironment.insert(QStringLiteral("PELKO_GATEWAY_LISTEN_PORT"), QString::number(port));
    gateway.setProcessEnvironment(gatewayEnvironment);
    gateway.setStandardOutputFile(QProcess::nullDevice());
    gateway.setStandardErrorFile(work.filePath(QStringLiteral("gateway.log")));
    gateway.start(bin + QStringLiteral("/pelko-gateway"));
    for (int tries = 0;
         QProcess::execute(QStringLiteral("curl"), {"-sf", "-o", "/dev/null", gatewayUrl + "/catalog"}) != 0;
         ++tries) {
        if (tries == 100) qFatal("the gateway did not start");
        QThread::msleep(100);
    }

    // The client's configuration, profile and data root, all inside the work folder.
    const QString appDir = work.filePath(QStringLiteral("app"));
    QDir().mkpath(appDir + QStringLiteral("/data"));
    QFile config(appDir + QStringLiteral("/data/client_config.json"));
    config.open(QIODevice::WriteOnly);
    config.write(
        QStringLiteral(R"({"api_mode":"cloud","gateway_url":"%1","enabled":true})").arg(gatewayUrl).toUtf8());
    config.close();
    qputenv("PELKO_PROFILE", work.filePath(QStringLiteral("profile")).toLocal8Bit());
    qputenv("PELKO_ROOT", work.filePath(QStringLiteral("root")).toLocal8Bit());

    QList<double> clientMs, labelMs, ratios, clientIdleMB, labelIdleMB;
    std::printf("%d rounds, the label program first in even rounds, the client in odd ones; %d s idle each\n",
                rounds, idleMs / 1000);
    for (int round = 0; round < rounds; ++round) {
        auto startLabel = [&] {
            return startAndWatch(bin + QStringLiteral("/startup-label-probe"), {}, idleMs);
        };
        auto startClient = [&] {
            return startAndWatch(bin + QStringLiteral("/startup-client-probe"), {appDir}, idleMs);
        };
        Started label, client;
        BenchRounds::alternate(
            round, [&] { label = startLabel(); }, [&] { client = startClient(); });
        clientMs << client.msToFrame;
        labelMs << label.msToFrame;
        ratios << client.msToFrame / label.msToFrame;
        clientIdleMB << client.idleKiB * 1024 / 1e6;
        labelIdleMB << label.idleKiB * 1024 / 1e6;
        std::printf("round %d: client %.0f ms, label %.0f ms, ratio %.2f; idle memory client %.0f MB, label "
                    "%.0f MB\n",
                    round + 1, client.msToFrame, label.msToFrame, ratios.last(), clientIdleMB.last(),
                    labelIdleMB.last());
        std::fflush(stdout);
    }
    gateway.terminate();
    gateway.waitForFinished();

    using BenchRounds::describe;
    std::printf("start to first frame with the catalog drawn (%d packs): client %s ms\n", packs,
                qPrintable(describe(clientMs, 0)));
    std::printf("start to first frame, one label: %s ms\n", qPrintable(describe(labelMs, 0)));
    std::printf("ratio client / label: %s (goal <= 3.5)\n", qPrintable(describe(ratios)));
    std::printf("resident memory after %d s idle: client %s MB (goal < 150 MB), label %s MB\n", idleMs / 1000,
                qPrintable(describe(clientIdleMB, 0)), qPrintable(describe(labelIdleMB, 0)));
    return 0;
}
