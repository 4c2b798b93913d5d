/*
 * Wraps Qt's SQL classes for SQLite and PostgreSQL behind one interface. Statements with
 * parameters go through a per-connection cache of prepared queries, and their rows are copied out
 * before the call returns. A lost PostgreSQL connection is reopened, and the statement repeated
 * only where that cannot double a change. OpenTransaction rolls back unless commit succeeded, and
 * the provider gives each thread a connection of its own.
 */
#include "storage/Database.h"

#include "core/Log.h"
#include "storage/SqlScript.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>

namespace {

// The prefix must stand at the very start; any other address throws before a connection is
// registered.
Dialect dialectOf(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) return Dialect::Sqlite;
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return Dialect::Postgres;
    throw DatabaseError("database_url must begin with sqlite: or postgresql://");
}

void openSqlite(QSqlDatabase& db, const std::string& url) {
    const QString path = QString::fromStdString(url.substr(std::string("sqlite:").size()));
    // SQLite creates a missing file but not its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    db.setDatabaseName(path);
    // A locked database is waited for, up to 10000 ms, before the statement fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
}

void openPostgres(QSqlDatabase& db, const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isValid() || parsed.host().isEmpty())
        throw DatabaseError("database_url is not a valid postgresql:// address");
    db.setHostName(parsed.host());
    db.setPort(parsed.port(5432));
    // Decoding lets reserved characters appear in an address: "%40" in a name or password becomes
    // "@".
    db.setUserName(parsed.userName(QUrl::FullyDecoded));
    db.setPassword(parsed.password(QUrl::FullyDecoded));
    // The path of the address begins with a slash: "/shop" becomes "shop".
    db.setDatabaseName(parsed.path(QUrl::FullyDecoded).mid(1));
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
}

// Looks at the first word only. INSERT ... RETURNING counts as a write although it gives rows, and
// so is not repeated after a lost connection.
bool isRead(const std::string& sql) {
    return QString::fromStdString(sql).trimmed().startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive);
}

} // namespace

bool Row::isNull(int column) const {
    return _cells.at(column).isNull();
}

// NULL reads as an empty string, and as 0 in integer(); the optional variants keep the difference.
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
    : _url(url), _connectionName(connectionName), _dialect(dialectOf(url)) {
    QSqlDatabase::addDatabase(_dialect == Dialect::Sqlite ? "QSQLITE" : "QPSQL",
                              QString::fromStdString(connectionName));
    try {
        open();
    } catch (const DatabaseError&) {
        // The destructor does not run for an object whose constructor threw, so the registered
        // name is removed here.
        QSqlDatabase::removeDatabase(QString::fromStdString(connectionName));
        throw;
    }
}

Database::~Database() {
    // Queries and handles must be gone before removeDatabase, or Qt finds the connection still in
    // use; hence the clearing here and the inner block below.
    _statements.clear();
    const QString name = QString::fromStdString(_connectionName);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void Database::open() {
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(_connectionName), false);
    if (_dialect == Dialect::Sqlite)
        openSqlite(db, _url);
    else
        openPostgres(db, _url);
    if (!db.open()) throw DatabaseError("cannot open the database: " + errorText(db.lastError()));
    // SQLite's NORMAL in WAL mode loses nothing to a crash of the gateway; a durable
    // transaction raises it for itself (see OpenTransaction). PostgreSQL keeps its own
    // default, a commit that waits for its WAL on disk.
    if (_dialect == Dialect::Sqlite) {
        plain("PRAGMA journal_mode=WAL");
        plain("PRAGMA synchronous=NORMAL");
        // SQLite leaves foreign keys unenforced unless each connection asks for them.
        plain("PRAGMA foreign_keys=ON");
    }
}

// PostgreSQL's messages may quote the statement's values: "DETAIL: Key
// (name)=(...)", a whole failing row, "invalid input syntax for type bigint:
// "..."". Logs get the first line up to such a quotation, and the SQLSTATE.
std::string Database::errorText(const QSqlError& error) const {
    QString text = error.databaseText().section('\n', 0, 0).trimmed();
    if (_dialect == Dialect::Postgres) {
        static const QRegularExpression severity(QStringLiteral("^[A-Z]+:\\s+"));
        const QRegularExpressionMatch prefix = severity.match(text);
        // The search starts behind the severity, whose own colon would otherwise cut the text to
        // "ERROR". From "ERROR:  invalid input syntax for type bigint: "abc"" the part up to
        // "bigint" remains.
        const qsizetype quoted =
            text.indexOf(QStringLiteral(": "), prefix.hasMatch() ? prefix.capturedEnd() : 0);
        if (quoted >= 0) text.truncate(quoted);
        if (!error.nativeErrorCode().isEmpty()) text += " (SQLSTATE " + error.nativeErrorCode() + ")";
    }
    const QString driver = error.driverText();
    if (text.isEmpty()) return driver.toStdString();
    return (driver.isEmpty() ? text : driver + ": " + text).toStdString();
}

// Keyed by the exact SQL text, so values belong in params; text built with values would add an
// entry for each. The entries are held by pointer, so a returned reference survives growth of the
// map, but not a reopening of the connection.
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

QSqlQuery& Database::runOnce(const std::string& sql, const std::vector<SqlValue>& params) {
    QSqlQuery& statement = prepared(sql);
    for (std::size_t i = 0; i < params.size(); ++i)
        statement.bindValue(int(i), params[i].variant());
    if (!statement.exec()) {
        const std::string why = errorText(statement.lastError());
        // The statement stays in the cache, so it is reset for its next use; the error is read
        // before that.
        statement.finish();
        throw DatabaseError(why);
    }
    return statement;
}

// A statement that failed because the connection was lost runs once more on a
// new connection when that cannot repeat a change: a read, or the start of a
// transaction. A write may have taken effect before the connection died, so it
// fails as it is; the next statement finds the new connection.
template <typename Attempt> decltype(auto) Database::recovering(bool repeatable, Attempt&& attempt) {
    try {
        return attempt();
    } catch (const DatabaseError&) {
        // reopenIfLost stands first so that it runs for writes too. On a connection that still
        // works it returns false, and the statement's own error goes on to the caller.
        if (!reopenIfLost() || !repeatable) throw;
        Log::warn("database_reconnected");
        return attempt();
    }
}

bool Database::reopenIfLost() {
    // A new connection would know nothing of the transaction's earlier statements, so none is
    // opened in the middle of one.
    if (_dialect != Dialect::Postgres || _inTransaction) return false;
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(_connectionName), false);
    // The probe tells a lost connection from a statement that was merely wrong.
    if (db.isOpen() && QSqlQuery(db).exec(QStringLiteral("SELECT 1"))) return false;
    // The prepared statements belong to the old server session and cannot be used on the new one.
    _statements.clear();
    db.close();
    open();
    return true;
}

QSqlQuery& Database::run(const std::string& sql, const std::vector<SqlValue>& params) {
    return recovering(!_inTransaction && isRead(sql), [&]() -> QSqlQuery& { return runOnce(sql, params); });
}

// Copies every row and finishes the statement, so a caller may run the same SQL again while it
// loops over the result.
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

// Reads the whole result and keeps the first row, so a query that may match many rows should carry
// its own LIMIT.
std::optional<Row> Database::queryOne(const std::string& sql, const std::vector<SqlValue>& params) {
    Rows rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Counts the rows matched, including those whose values did not change; callers use it to learn
// whether their condition held.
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

// Statements run one by one with no transaction of their own; if one fails, those before it stay
// in effect.
void Database::executeScript(const std::string& script) {
    for (const std::string& statement : SqlScript::statements(script))
        plain(statement);
}

// SQLite does not change this setting inside a transaction, so it is called before BEGIN and after
// COMMIT or ROLLBACK.
void Database::setSynchronous(bool full) {
    plain(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
}

// Each flag concerns one dialect: durable raises SQLite's setting, relaxed lowers PostgreSQL's.
// BEGIN IMMEDIATE takes SQLite's write lock at once, so a transaction that reads first does not
// fail later when it turns to writing.
Database::OpenTransaction::OpenTransaction(Database& db, Durability durability)
    : _db(db), _durable(db._dialect == Dialect::Sqlite && durability == Durability::Durable),
      _relaxed(db._dialect == Dialect::Postgres && durability == Durability::Relaxed) {
    if (_durable) _db.setSynchronous(true);
    try {
        _db.recovering(true,
                       [&] { _db.plain(_db._dialect == Dialect::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"); });
    } catch (const DatabaseError&) {
        if (_durable) _db.setSynchronous(false);
        throw;
    }
    // Set only after BEGIN succeeded; set earlier, it would keep recovering from replacing a lost
    // connection.
    _db._inTransaction = true;
}

void Database::OpenTransaction::commit() {
    // A failed COMMIT leaves the transaction to the destructor's rollback. The setting
    // ends with the transaction.
    if (_relaxed) _db.plain("SET LOCAL synchronous_commit = off");
    _db.plain("COMMIT");
    // Reached only when COMMIT did not throw, so after a failure the destructor still finds the
    // transaction open.
    _open = false;
    _db._inTransaction = false;
    if (_durable) {
        try {
            _db.setSynchronous(false);
        } catch (const DatabaseError& failure) {
            // The work is committed; only later transactions lose speed.
            Log::warn("database_synchronous_not_restored", {{"error", failure.what()}});
        }
    }
}

Database::OpenTransaction::~OpenTransaction() {
    if (!_open) return;
    // Cleared first, because reopenIfLost refuses to act while the flag is set.
    _db._inTransaction = false;
    try {
        // The server or SQLite may have ended the transaction already (a lost
        // connection, RAISE(ROLLBACK)); the failure that brought us here matters.
        _db.plain("ROLLBACK");
    } catch (const DatabaseError&) {
    }
    try {
        if (_durable) _db.setSynchronous(false);
        _db.reopenIfLost();
    } catch (const DatabaseError& failure) {
        Log::warn("database_not_restored_after_rollback", {{"error", failure.what()}});
    }
}

namespace {

// Threads file their connections under this number and not the provider's address, which a later
// provider could receive again.
std::atomic<std::uint64_t> nextProviderSerial{1};
std::atomic<std::uint64_t> nextConnectionSerial{1};

// The calling thread's connections, by provider.
std::map<std::uint64_t, std::unique_ptr<Database>>& threadConnections() {
    // Qt requires a connection to be used by the thread that created it. The map closes its
    // connections when the thread ends.
    thread_local std::map<std::uint64_t, std::unique_ptr<Database>> connections;
    return connections;
}

} // namespace

DatabaseProvider::DatabaseProvider(std::string url)
    : _url(std::move(url)), _dialect(dialectOf(_url)), _serial(nextProviderSerial++) {}

DatabaseProvider::~DatabaseProvider() {
    // Reaches the calling thread's connection only; those of other threads close when their
    // threads end.
    threadConnections().erase(_serial);
}

// The connection opens on a thread's first call. If that throws, nothing is stored, and the next
// call tries again.
Database& DatabaseProvider::forThisThread() {
    auto& connections = threadConnections();
    auto found = connections.find(_serial);
    if (found != connections.end()) return *found->second;
    // Qt registers connections by name for the whole process, so each needs a name of its own.
    const std::string name = "pelko-" + std::to_string(nextConnectionSerial++);
    return *connections.emplace(_serial, std::make_unique<Database>(_url, name)).first->second;
}
