#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>

namespace {

Dialect dialectOf(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) return Dialect::Sqlite;
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return Dialect::Postgres;
    throw DatabaseError("database_url must begin with sqlite: or postgresql://");
}

void openSqlite(QSqlDatabase& db, const std::string& url) {
    const QString path = QString::fromStdString(url.substr(std::string("sqlite:").size()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
}

void openPostgres(QSqlDatabase& db, const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isValid() || parsed.host().isEmpty())
        throw DatabaseError("database_url is not a valid postgresql:// address");
    db.setHostName(parsed.host());
    db.setPort(parsed.port(5432));
    db.setUserName(parsed.userName(QUrl::FullyDecoded));
    db.setPassword(parsed.password(QUrl::FullyDecoded));
    db.setDatabaseName(parsed.path(QUrl::FullyDecoded).mid(1));
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
}

std::string errorText(const QSqlError& error) {
    return error.text().toStdString();
}

} // namespace

bool Row::isNull(int column) const {
    return _cells.at(column).isNull();
}

std::string Row::text(int column) const {
    return _cells.at(column).toString().toStdString();
}

std::optional<std::string> Row::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t Row::integer(int column) const {
    return _cells.at(column).toLongLong();
}

std::optional<std::int64_t> Row::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

QByteArray Row::bytes(int column) const {
    return _cells.at(column).toByteArray();
}

Database::Database(const std::string& url, const std::string& connectionName)
    : _connectionName(connectionName), _dialect(dialectOf(url)) {
    const QString name = QString::fromStdString(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(_dialect == Dialect::Sqlite ? "QSQLITE" : "QPSQL", name);
    if (_dialect == Dialect::Sqlite)
        openSqlite(db, url);
    else
        openPostgres(db, url);
    if (!db.open()) {
        const std::string why = errorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DatabaseError("cannot open the database: " + why);
    }
    if (_dialect == Dialect::Sqlite) {
        plain("PRAGMA journal_mode=WAL");
        plain("PRAGMA synchronous=NORMAL");
        plain("PRAGMA foreign_keys=ON");
    }
}

Database::~Database() {
    _statements.clear();
    const QString name = QString::fromStdString(_connectionName);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlQuery& Database::prepared(const std::string& sql) {
    auto found = _statements.find(sql);
    if (found != _statements.end()) return *found->second;
    auto statement =
        std::make_unique<QSqlQuery>(QSqlDatabase::database(QString::fromStdString(_connectionName), false));
    statement->setForwardOnly(true);
    if (!statement->prepare(QString::fromStdString(sql)))
        throw DatabaseError(errorText(statement->lastError()));
    return *_statements.emplace(sql, std::move(statement)).first->second;
}

QSqlQuery& Database::run(const std::string& sql, const std::vector<SqlValue>& params) {
    QSqlQuery& statement = prepared(sql);
    for (std::size_t i = 0; i < params.size(); ++i)
        statement.bindValue(int(i), params[i].variant());
    if (!statement.exec()) {
        const std::string why = errorText(statement.lastError());
        statement.finish();
        throw DatabaseError(why);
    }
    return statement;
}

Rows Database::query(const std::string& sql, const std::vector<SqlValue>& params) {
    QSqlQuery& statement = run(sql, params);
    Rows rows;
    const int columns = statement.record().count();
    while (statement.next()) {
        std::vector<QVariant> cells;
        cells.reserve(columns);
        for (int i = 0; i < columns; ++i)
            cells.push_back(statement.value(i));
        rows.emplace_back(std::move(cells));
    }
    statement.finish();
    return rows;
}

std::optional<Row> Database::queryOne(const std::string& sql, const std::vector<SqlValue>& params) {
    Rows rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::int64_t Database::execute(const std::string& sql, const std::vector<SqlValue>& params) {
    QSqlQuery& statement = run(sql, params);
    const std::int64_t changed = statement.numRowsAffected();
    statement.finish();
    return changed;
}

void Database::plain(const std::string& sql) {
    QSqlQuery statement(QSqlDatabase::database(QString::fromStdString(_connectionName), false));
    if (!statement.exec(QString::fromStdString(sql))) throw DatabaseError(errorText(statement.lastError()));
}

void Database::executeScript(const std::string& script) {
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find(';', start);
        if (end == std::string::npos) end = script.size();
        const std::string statement = script.substr(start, end - start);
        if (statement.find_first_not_of(" \t\r\n") != std::string::npos) plain(statement);
        start = end + 1;
    }
}

void Database::begin(Durability durability) {
    if (_dialect == Dialect::Sqlite) {
        if (durability == Durability::Durable) plain("PRAGMA synchronous=FULL");
        plain("BEGIN IMMEDIATE");
    } else {
        plain("BEGIN");
    }
    ++_transactionDepth;
}

void Database::commit(Durability durability) {
    plain("COMMIT");
    --_transactionDepth;
    if (_dialect == Dialect::Sqlite && durability == Durability::Durable) plain("PRAGMA synchronous=NORMAL");
}

void Database::rollback(Durability durability) {
    --_transactionDepth;
    try {
        plain("ROLLBACK");
        if (_dialect == Dialect::Sqlite && durability == Durability::Durable)
            plain("PRAGMA synchronous=NORMAL");
    } catch (const DatabaseError&) {
        // The connection lost the transaction already; the original failure matters.
    }
}

namespace {

std::atomic<std::uint64_t> nextProviderSerial{1};
std::atomic<std::uint64_t> nextConnectionSerial{1};

// The calling thread's connections, by provider.
std::map<std::uint64_t, std::unique_ptr<Database>>& threadConnections() {
    thread_local std::map<std::uint64_t, std::unique_ptr<Database>> connections;
    return connections;
}

} // namespace

DatabaseProvider::DatabaseProvider(std::string url)
    : _url(std::move(url)), _dialect(dialectOf(_url)), _serial(nextProviderSerial++) {}

DatabaseProvider::~DatabaseProvider() {
    threadConnections().erase(_serial);
}

Database& DatabaseProvider::forThisThread() {
    auto& connections = threadConnections();
    auto found = connections.find(_serial);
    if (found != connections.end()) return *found->second;
    const std::string name = "pelko-" + std::to_string(nextConnectionSerial++);
    return *connections.emplace(_serial, std::make_unique<Database>(_url, name)).first->second;
}
