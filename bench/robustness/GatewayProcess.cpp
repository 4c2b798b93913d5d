/*
 * Runs the gateway as a child process for as long as the object lives. The constructor returns
 * only once it has found the port in the child's log, and throws otherwise, so a finished object
 * has a port to connect to. The memory and limit readers open /proc anew on each call.
 */
#include "GatewayProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <fstream>
#include <stdexcept>
#include <string>

QString GatewayProcess::binary() {
    const QString named = qEnvironmentVariable("PELKO_GATEWAY_BINARY");
    return named.isEmpty() ? QCoreApplication::applicationDirPath() + "/pelko-gateway" : named;
}

GatewayProcess::GatewayProcess() {
    // Its log goes to a file, as an operator's would: a pipe nobody reads would
    // stall the gateway at its first few hundred requests.
    const QString log = _dir.filePath("gateway.log");
    _process.setStandardOutputFile(QProcess::nullDevice());
    _process.setStandardErrorFile(log);
    _process.start(binary(), {"--set", "data_dir=" + _dir.filePath("data"), "--set", "listen_port=0"});
    const QRegularExpression listening(R"("event":"listening".*"port":(\d+))");
    QString written;
    // waitForFinished() is both the 100 ms pause between looks at the log and the check that ends
    // the wait early when the gateway exits; 300 rounds make about 30 s.
    for (int i = 0; i < 300 && _port == 0 && !_process.waitForFinished(100); ++i) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) written = QString::fromUtf8(file.readAll());
        const auto match = listening.match(written);
        if (match.hasMatch()) _port = match.captured(1).toInt();
    }
    if (_port == 0)
        throw std::runtime_error("pelko-gateway did not start:\n" + written.right(2000).toStdString());
}

GatewayProcess::~GatewayProcess() {
    _process.terminate();
    if (!_process.waitForFinished(30000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

double GatewayProcess::residentMegabytes() const {
    return statusMegabytes(pid(), "VmRSS");
}

double GatewayProcess::peakResidentMegabytes() const {
    return statusMegabytes(pid(), "VmHWM");
}

long GatewayProcess::descriptorLimit() const {
    std::ifstream limits("/proc/" + std::to_string(pid()) + "/limits");
    const std::string field = "Max open files";
    std::string line;
    // The soft limit comes first after the name, and stol() stops at the blank behind it: columns
    // of 1024 and 524288 give 1024.
    while (std::getline(limits, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return 0;
}

double statusMegabytes(qint64 pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon keeps a field from matching a longer name. The value is in kB, so 51200 gives
    // 50.0.
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}
