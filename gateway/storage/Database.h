#pragma once

#include <QByteArray>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class QSqlError;
class QSqlQuery;

enum class Dialect { Sqlite, Postgres };

// A failed statement or connection. The text holds the driver's message without
// anything of the bound values, so it may be logged.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One bound parameter. Booleans are stored as 0/1 and times as milliseconds since
// the epoch, so the same SQL runs on SQLite and PostgreSQL.
class SqlValue {
  public:
    SqlValue(std::nullptr_t) {}
    SqlValue(const std::string& text) : _value(QString::fromStdString(text)) {}
    SqlValue(const char* text) : _value(QString::fromUtf8(text)) {}
    SqlValue(std::int64_t number) : _value(qlonglong(number)) {}
    SqlValue(int number) : _value(qlonglong(number)) {}
    SqlValue(bool value) : _value(qlonglong(value ? 1 : 0)) {}
    SqlValue(const QByteArray& bytes) : _value(bytes) {}
    template <typename T> SqlValue(const std::optional<T>& value) {
        if (value) *this = SqlValue(*value);
    }
    const QVariant& variant() const { return _value; }

  private:
    QVariant _value;
};

// One row of a result, read by column index.
class Row {
  public:
    explicit Row(std::vector<QVariant> cells) : _cells(std::move(cells)) {}
    bool isNull(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    bool flag(int column) const { return integer(column) != 0; }
    QByteArray bytes(int column) const;

  private:
    std::vector<QVariant> _cells;
};
using Rows = std::vector<Row>;

// What a commit has to survive. On PostgreSQL every commit waits for its WAL on
// the disk unless it is Relaxed; SQLite in WAL mode survives a crash of the
// gateway at its usual setting and waits for the disk only when Durable.
enum class Durability {
    Relaxed, // counts only: losing the last moments of them to a crash of the database server is harmless
    Normal,  // survives a crash of the gateway or of the database server
    Durable, // also survives a power loss: orders, payments, codes and rights
};

// One connection, used by one thread only. Statements are prepared once and kept;
// results are read whole, so a statement can run again while its rows are in use.
// A PostgreSQL connection that the server dropped (a restart, a failover) is
// opened anew at the next statement outside a transaction.
class Database {
  public:
    // url: sqlite:<path> or postgresql://user:password@host:port/database
    Database(const std::string& url, const std::string& connectionName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Dialect dialect() const { return _dialect; }
    // Row locks to append to a SELECT inside a transaction: " FOR UPDATE" and
    // " FOR SHARE" on PostgreSQL; nothing on SQLite, where a write transaction
    // already runs alone.
    const char* forUpdate() const { return _dialect == Dialect::Postgres ? " FOR UPDATE" : ""; }
    const char* forShare() const { return _dialect == Dialect::Postgres ? " FOR SHARE" : ""; }

    Rows query(const std::string& sql, const std::vector<SqlValue>& params = {});
    std::optional<Row> queryOne(const std::string& sql, const std::vector<SqlValue>& params = {});
    // Runs a statement and answers the number of rows it changed.
    std::int64_t execute(const std::string& sql, const std::vector<SqlValue>& params = {});
    // Runs the statements of a script one after another, unprepared (see
    // SqlScript for where one ends).
    void executeScript(const std::string& script);

    // Runs work in one transaction (SQLite: BEGIN IMMEDIATE, so read-then-write
    // work never deadlocks). Rolls back when work throws. Nested calls join the
    // outer transaction.
    template <typename Work>
    auto transaction(Work&& work, Durability durability = Durability::Normal) -> decltype(work()) {
        if (_inTransaction) return work();
        OpenTransaction begun(*this, durability);
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            begun.commit();
        } else {
            auto result = work();
            begun.commit();
            return result;
        }
    }
    // Whether a transaction() is open on this connection.
    bool inTransaction() const { return _inTransaction; }

  private:
    // The transaction begun by transaction(): rolled back unless committed, and
    // on every way out the connection is left as before it (no transaction open,
    // SQLite's usual synchronous setting).
    class OpenTransaction {
      public:
        OpenTransaction(Database& db, Durability durability);
        ~OpenTransaction();
        OpenTransaction(const OpenTransaction&) = delete;
        OpenTransaction& operator=(const OpenTransaction&) = delete;
        void commit();

      private:
        Database& _db;
        bool _durable; // SQLite's synchronous setting raised for it
        bool _relaxed; // PostgreSQL's commit returns before its WAL is on disk
        bool _open = true;
    };

    void open();
    QSqlQuery& prepared(const std::string& sql);
    QSqlQuery& run(const std::string& sql, const std::vector<SqlValue>& params);
    QSqlQuery& runOnce(const std::string& sql, const std::vector<SqlValue>& params);
    void plain(const std::string& sql);
    template <typename Attempt> decltype(auto) recovering(bool repeatable, Attempt&& attempt);
    bool reopenIfLost();
    void setSynchronous(bool full);
    std::string errorText(const QSqlError& error) const;

    std::string _url;
    std::string _connectionName;
    Dialect _dialect = Dialect::Sqlite;
    bool _inTransaction = false;
    std::unordered_map<std::string, std::unique_ptr<QSqlQuery>> _statements;
};

// Hands each thread its own connection to one database, opened on first use and
// closed when the thread ends (or, for the calling thread, with the provider).
class DatabaseProvider {
  public:
    explicit DatabaseProvider(std::string url);
    ~DatabaseProvider();
    Database& forThisThread();
    Dialect dialect() const { return _dialect; }
    const std::string& url() const { return _url; }

  private:
    std::string _url;
    Dialect _dialect;
    std::uint64_t _serial;
};
