#include "storage/Migrator.h"

#include "storage/Database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

namespace {

struct Step {
    std::int64_t version;
    QString file;
};

std::vector<Step> steps() {
    std::vector<Step> found;
    const QDir folder(QStringLiteral(":/storage/migrations"));
    for (const QString& name : folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        bool ok = false;
        const std::int64_t version = name.section('_', 0, 0).toLongLong(&ok);
        if (!ok) throw DatabaseError("migration file without a leading number: " + name.toStdString());
        found.push_back({version, folder.filePath(name)});
    }
    return found;
}

std::string forDialect(QString script, Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite;
    script.replace(QStringLiteral("{{id}}"), sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                    : QStringLiteral("BIGSERIAL PRIMARY KEY"));
    script.replace(QStringLiteral("{{bytes}}"), sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
    return script.toStdString();
}

QString readStep(const Step& step) {
    QFile file(step.file);
    if (!file.open(QIODevice::ReadOnly)) throw DatabaseError("cannot read " + step.file.toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

void Migrator::migrate(Database& db, std::int64_t throughVersion) {
    db.transaction([&] {
        // One instance migrates at a time: SQLite's BEGIN IMMEDIATE already
        // serialises writers; PostgreSQL takes a transaction-scoped lock, before
        // anything else, since two CREATE TABLE IF NOT EXISTS of the same table
        // racing on PostgreSQL can both try to create it.
        if (db.dialect() == Dialect::Postgres) db.query("SELECT pg_advisory_xact_lock(7716001)");
        db.executeScript("CREATE TABLE IF NOT EXISTS schema_migrations ("
                         "version BIGINT PRIMARY KEY, name TEXT NOT NULL, applied_at BIGINT NOT NULL)");
        std::set<std::int64_t> applied;
        for (const Row& row : db.query("SELECT version FROM schema_migrations"))
            applied.insert(row.integer(0));
        for (const Step& step : steps()) {
            if (applied.count(step.version) || step.version > throughVersion) continue;
            db.executeScript(forDialect(readStep(step), db.dialect()));
            db.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
                       {step.version, QFileInfo(step.file).fileName().toStdString(),
                        std::int64_t(QDateTime::currentMSecsSinceEpoch())});
        }
    });
}
