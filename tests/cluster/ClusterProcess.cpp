/*
 * Starts, changes and inspects a local cluster of gateways by running scripts/cluster, with its
 * ports, settings, data and logs in one temporary folder. start() must come before the other calls
 * on an object, since the readers take what they return from files in that folder. start(), down()
 * and up() return an empty text on success and otherwise a message with the script's output. The
 * destructor stops the cluster.
 */
#include "ClusterProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

const QString sourceDir = QStringLiteral(PELKO_SOURCE_DIR);
// Built from sourceDir, which must stay above it: constants in one file are initialised in the
// order they are written.
const QString nodeModules = sourceDir + QStringLiteral("/build/node/node_modules");

} // namespace

// An empty result means that the cluster can run; otherwise it is a reason to show when skipping.
QString ClusterProcess::unavailableReason() {
    // Looks in these folders explicitly because /usr/sbin is often not in a user's PATH.
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"}).isEmpty())
        return QStringLiteral("nginx is not installed (scripts/setup installs it)");
    if (!QDir(nodeModules + QStringLiteral("/s3rver")).exists() ||
        !QDir(nodeModules + QStringLiteral("/@smithy/signature-v4")).exists())
        return QStringLiteral(
            "the node packages are not installed in build/node (scripts/setup installs them)");
    return {};
}

ClusterProcess::ClusterProcess(QMap<QString, QString> settings, QMap<QString, QString> balancerLimits)
    : _settings(std::move(settings)), _balancerLimits(std::move(balancerLimits)) {}

// The body runs before the members are destroyed, so the folder still exists while the script
// stops the processes.
ClusterProcess::~ClusterProcess() {
    if (_started) run({QStringLiteral("stop"), _dir.path()}, 120000);
}

// Passes the settings through the environment: a key "abc" becomes PELKO_GATEWAY_ABC, or
// PELKO_BALANCER_ABC for a balancer limit. They override inherited variables of the same name.
QString ClusterProcess::run(const QStringList& arguments, int timeoutMs) const {
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELKO_GATEWAY_BINARY"), QStringLiteral(PELKO_GATEWAY_BINARY));
    for (auto setting = _settings.cbegin(); setting != _settings.cend(); ++setting)
        environment.insert(QStringLiteral("PELKO_GATEWAY_") + setting.key().toUpper(), setting.value());
    for (auto limit = _balancerLimits.cbegin(); limit != _balancerLimits.cend(); ++limit)
        environment.insert(QStringLiteral("PELKO_BALANCER_") + limit.key().toUpper(), limit.value());
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(sourceDir + QStringLiteral("/scripts/cluster"), arguments);
    // Also false when the script could not be started at all, not only after the time limit.
    if (!script.waitForFinished(timeoutMs)) {
        script.kill();
        script.waitForFinished(5000);
        return QStringLiteral("scripts/cluster %1 did not finish:\n").arg(arguments.join(' ')) +
               QString::fromUtf8(script.readAll());
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QStringLiteral("scripts/cluster %1 failed:\n").arg(arguments.join(' ')) +
               QString::fromUtf8(script.readAll());
    return {};
}

QString ClusterProcess::start() {
    if (!_dir.isValid()) return QStringLiteral("cannot create a temporary folder");
    // Set before the script runs, so that a start which fails halfway is still stopped by the
    // destructor.
    _started = true;
    return run({QStringLiteral("start"), _dir.path()}, 300000);
}

QString ClusterProcess::down(const QString& part) {
    return run({QStringLiteral("down"), part, _dir.path()}, 120000);
}

QString ClusterProcess::up(const QString& part) {
    return run({QStringLiteral("up"), part, _dir.path()}, 180000);
}

QStringList ClusterProcess::stoppedParts() const {
    QProcess script;
    script.start(sourceDir + QStringLiteral("/scripts/cluster"), {QStringLiteral("status"), _dir.path()});
    script.waitForFinished(30000);
    QStringList stopped;
    for (const QString& line : QString::fromUtf8(script.readAllStandardOutput()).split('\n')) {
        // Keeps the part before the first colon: "x: stopped" gives "x".
        if (line.endsWith(QStringLiteral(": stopped"))) stopped << line.section(':', 0, 0);
    }
    return stopped;
}

// A missing or unreadable file gives empty data, so the methods built on this return empty values
// instead of failing.
QByteArray ClusterProcess::read(const QString& name) const {
    QFile file(_dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ClusterProcess::url(const QString& portFile) const {
    // The port file may end in a line break, which would break the address if it were not trimmed.
    return QStringLiteral("http://127.0.0.1:") + QString::fromUtf8(read(portFile)).trimmed();
}

QString ClusterProcess::databaseUrl() const {
    return QJsonDocument::fromJson(read(QStringLiteral("gateway.json")))
        .object()
        .value(QStringLiteral("database_url"))
        .toString();
}

QString ClusterProcess::bootstrapCredential() const {
    return QString::fromUtf8(read(QStringLiteral("gateway-data/admin-bootstrap-token"))).trimmed();
}

QByteArray ClusterProcess::instanceLog(int number) const {
    return read(QStringLiteral("gateway-%1.log").arg(number));
}

QStringList ClusterProcess::balancerLog() const {
    return QString::fromUtf8(read(QStringLiteral("nginx/access.log"))).split('\n', Qt::SkipEmptyParts);
}

// Both pointers are written without a check and must not be null. The script's whole output is
// returned, so a caller can show it on failure.
QString ClusterProcess::checkPresignedAddresses(bool* ok, int* checked) const {
    QProcess checker;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets node find the packages in the build folder, which is not on its normal search path for
    // this script.
    environment.insert(QStringLiteral("NODE_PATH"), nodeModules);
    checker.setProcessEnvironment(environment);
    checker.setProcessChannelMode(QProcess::MergedChannels);
    const QJsonObject settings = QJsonDocument::fromJson(read(QStringLiteral("gateway.json"))).object();
    checker.start(QStringLiteral("node"), {sourceDir + QStringLiteral("/tests/cluster/presigned-check.js"),
                                           _dir.filePath(QStringLiteral("s3-requests.log")),
                                           settings.value(QStringLiteral("s3_access_key")).toString(),
                                           settings.value(QStringLiteral("s3_secret_key")).toString(),
                                           settings.value(QStringLiteral("s3_region")).toString()});
    const bool finished = checker.waitForFinished(60000);
    const QString output = QString::fromUtf8(checker.readAll());
    // The count is the second word of the last line, without its comma: "checked 12, bad 0" would
    // give 12. A count of 0 is not ok, so an empty log cannot pass.
    const QString last = output.trimmed().section('\n', -1);
    *checked = last.section(' ', 1, 1).remove(',').toInt();
    *ok = finished && checker.exitCode() == 0 && *checked > 0;
    return output;
}
