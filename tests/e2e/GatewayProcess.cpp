/*
 * Runs the gateway binary as a child process and keeps what it writes. The first seedDemo() or
 * start() builds one environment that later runs reuse, so the seeding run and the serving run
 * work on the same store. The port is not known in advance: collectOutput() gathers standard error
 * while the event loop runs, and start() finds the port in the JSON logged there. SQL goes through
 * short-lived Qt connections, which create and drop the PostgreSQL database and read secrets.
 */
#include "GatewayProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

namespace {

QString postgresUrl() {
    return qEnvironmentVariable("PELKO_TEST_POSTGRES_URL");
}

// A connection, not yet open, to a database of the server PELKO_TEST_POSTGRES_URL names (its
// own database when none is given).
QSqlDatabase postgresConnection(const QString& connection, const QString& database = {}) {
    const QUrl url(postgresUrl());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    // Decoded, because a URL carries reserved characters percent-encoded: a password written
    // p%40ss must reach the server as p@ss.
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    db.setDatabaseName(database.isEmpty() ? url.path().mid(1) : database);
    return db;
}

// Runs one statement on the server's maintenance database; answers the error text, if any.
QString onPostgresServer(const QString& statement) {
    // Connection names are global to the process and adding a name twice replaces the older
    // connection, hence the counter.
    static int serial = 0;
    const QString connection = QStringLiteral("e2e-maintenance-%1").arg(++serial);
    // Declared outside the block: the database handle and the query must be gone before
    // removeDatabase(), which otherwise warns that the connection is still in use.
    QString failure;
    {
        QSqlDatabase db = postgresConnection(connection);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(statement)) failure = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return failure;
}

QString withDatabase(const QString& url, const QString& database) {
    QUrl parsed(url);
    parsed.setPath(QStringLiteral("/") + database);
    return parsed.toString();
}

// The port of the "listening" log line, or 0 while there is none.
int listeningPort(const QByteArray& log) {
    for (const QByteArray& line : log.split('\n')) {
        // A line that is not JSON, or has only half arrived, parses to an empty object and is
        // passed over, so a growing log can be polled.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("event")).toString() == QStringLiteral("listening"))
            return entry.value(QStringLiteral("port")).toInt();
    }
    return 0;
}

} // namespace

QString GatewayProcess::databaseName() {
    return qEnvironmentVariable("PELKO_TEST_DATABASE") == QStringLiteral("postgres")
               ? QStringLiteral("postgres")
               : QStringLiteral("sqlite");
}

bool GatewayProcess::databaseAvailable() {
    // For PostgreSQL this looks only at whether the address is set; a server that does not answer
    // shows up later, in prepareEnvironment().
    return databaseName() == QStringLiteral("sqlite") || !postgresUrl().isEmpty();
}

GatewayProcess::GatewayProcess() {
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { collectOutput(); });
    QObject::connect(&_process, &QProcess::readyReadStandardError, [this] { collectOutput(); });
}

GatewayProcess::~GatewayProcess() {
    // The child goes first, so it no longer uses the database when that is dropped. The name is
    // empty on SQLite and after a failed creation, and then nothing is dropped.
    stop();
    if (!_postgresDatabase.isEmpty())
        onPostgresServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(_postgresDatabase));
}

QString GatewayProcess::prepareEnvironment() {
    if (_prepared) return {};
    if (!_dir.isValid()) return QStringLiteral("cannot create a temporary folder");
    // Starts from the test's own environment, so variables a test sets before the first call reach
    // the child too.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELKO_GATEWAY_LISTEN_HOST"), QStringLiteral("127.0.0.1"));
    // Port 0 lets the system pick a free port, which start() then learns from the log.
    environment.insert(QStringLiteral("PELKO_GATEWAY_LISTEN_PORT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("PELKO_GATEWAY_WORKERS"), QStringLiteral("8"));
    environment.insert(QStringLiteral("PELKO_GATEWAY_DATA_DIR"), _dir.path());
    environment.insert(QStringLiteral("PELKO_GATEWAY_SHUTDOWN_GRACE_SECONDS"), QStringLiteral("5"));
    if (databaseName() == QStringLiteral("postgres")) {
        // Eight zero-padded hex digits, so 0x1a2b gives pelko_e2e_00001a2b: lower case and free of
        // characters that would need quoting in the SQL.
        _postgresDatabase = QStringLiteral("pelko_e2e_%1")
                                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString failure = onPostgresServer(QStringLiteral("CREATE DATABASE %1").arg(_postgresDatabase));
        if (!failure.isEmpty()) {
            // Cleared so that the destructor does not drop a database this object did not create.
            _postgresDatabase.clear();
            return QStringLiteral("cannot create a PostgreSQL database: ") + failure;
        }
        environment.insert(QStringLiteral("PELKO_GATEWAY_DATABASE_URL"),
                           withDatabase(postgresUrl(), _postgresDatabase));
    }
    _environment = environment;
    _prepared = true;
    return {};
}

QString GatewayProcess::sharedSecret(const QString& name) const {
    static int serial = 0;
    const QString connection = QStringLiteral("e2e-secret-%1").arg(++serial);
    QString value;
    {
        QSqlDatabase db;
        if (_postgresDatabase.isEmpty()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(_dir.filePath(QStringLiteral("gateway.db")));
        } else {
            db = postgresConnection(connection, _postgresDatabase);
        }
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT value FROM shared_secrets WHERE name = ?"));
            query.addBindValue(name);
            if (query.exec() && query.next()) value = query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

QStringList GatewayProcess::seedDemo() {
    if (!prepareEnvironment().isEmpty()) return {};
    QProcess seed;
    seed.setProcessEnvironment(_environment);
    seed.setWorkingDirectory(_dir.path());
    seed.start(QStringLiteral(PELKO_GATEWAY_BINARY), {QStringLiteral("--seed-demo")});
    if (!seed.waitForFinished(120000) || seed.exitStatus() != QProcess::NormalExit || seed.exitCode() != 0) {
        _stderr += seed.readAllStandardError();
        return {};
    }
    _stderr += seed.readAllStandardError();
    return QString::fromUtf8(seed.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString GatewayProcess::start() {
    if (const QString failure = prepareEnvironment(); !failure.isEmpty()) return failure;
    _process.setProcessEnvironment(_environment);
    _process.setWorkingDirectory(_dir.path());
    _process.start(QStringLiteral(PELKO_GATEWAY_BINARY), {});
    if (!_process.waitForStarted(10000))
        return QStringLiteral("cannot start ") + QStringLiteral(PELKO_GATEWAY_BINARY) + QStringLiteral(": ") +
               _process.errorString();
    (void)QTest::qWaitFor(
        [this] { return listeningPort(_stderr) > 0 || _process.state() == QProcess::NotRunning; }, 60000);
    // The wait above runs the event loop, which lets collectOutput() fill _stderr, and ends early
    // when the child exits. Its result is dropped because the port decides: 0 means no listening
    // line came.
    _port = listeningPort(_stderr);
    if (_port <= 0)
        return QStringLiteral("the gateway did not start listening:\n") + QString::fromUtf8(_stderr);
    return {};
}

void GatewayProcess::stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    // 15 seconds leave room for the 5 second shutdown grace set in the environment before the
    // child is killed.
    if (!_process.waitForFinished(15000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
    collectOutput();
}

QString GatewayProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

void GatewayProcess::collectOutput() {
    _stdout += _process.readAllStandardOutput();
    _stderr += _process.readAllStandardError();
}
