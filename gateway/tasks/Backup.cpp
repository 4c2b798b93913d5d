#include "tasks/Backup.h"

#include "http/GatewayServices.h"
#include "objectstore/DiskSync.h"
#include "storage/Database.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <iostream>
#include <stdexcept>

namespace {

const char* const databaseCopyName = "gateway.db";

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A new folder, or an empty one: a backup never mixes with an older one.
void prepareFolder(const QString& folder) {
    const QDir dir(folder);
    if (dir.exists() && !dir.isEmpty())
        throw std::runtime_error("the backup folder " + folder.toStdString() + " is not empty");
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error("cannot make the backup folder " + folder.toStdString());
}

void copyDatabase(GatewayServices& services, const QString& folder, std::ostream& out) {
    const std::string url = services.config.databaseUrl();
    const QString source = QString::fromStdString(url.substr(std::string("sqlite:").size()));
    // Opening a missing database would make an empty one, and back that up.
    if (!QFileInfo(source).isFile()) throw std::runtime_error("no database at " + source.toStdString());
    const QString copy = folder + "/" + databaseCopyName;
    out << "Copying the database " << source.toStdString() << " ..." << std::endl;
    services.databases.forThisThread().execute("VACUUM INTO ?", {copy.toStdString()});
    if (!DiskSync::file(copy.toStdString())) throw std::runtime_error("cannot sync " + copy.toStdString());
    out << "  " << copy.toStdString() << " (" << QFileInfo(copy).size() << " bytes)" << std::endl;
}

void printPgDump(const GatewayServices& services, const QString& folder, std::ostream& out) {
    // The password stays out of the command: pg_dump reads PGPASSWORD or ~/.pgpass.
    const QUrl url(QString::fromStdString(services.config.databaseUrl()));
    const std::string address = url.toString(QUrl::RemovePassword).toStdString();
    out << "The database is on PostgreSQL: back it up with\n  pg_dump --format=custom --file="
        << shellQuoted((folder + "/database.dump").toStdString()) << " " << shellQuoted(address)
        << "\n(its password from PGPASSWORD or ~/.pgpass).\n";
}

// Files that vanish while the copy runs (an upload's temporary file) are left out.
void copyObjects(const QString& root, const QString& folder, std::ostream& out) {
    if (!QFileInfo(root).isDir()) return;
    out << "Copying the objects under " << root.toStdString() << " ..." << std::endl;
    const QString target = folder + "/objects";
    QDir().mkpath(target);
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString copy = target + "/" + QDir(root).relativeFilePath(path);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        if (!QFile::copy(path, copy)) {
            if (!QFileInfo::exists(path)) continue;
            throw std::runtime_error("cannot copy " + path.toStdString());
        }
        if (!DiskSync::file(copy.toStdString()) ||
            !DiskSync::folders(copy.toStdString(), target.toStdString()))
            throw std::runtime_error("cannot sync " + copy.toStdString());
        ++files;
        bytes += std::uint64_t(QFileInfo(copy).size());
        if (files % 1000 == 0) out << "  " << files << " files so far" << std::endl;
    }
    out << "  " << files << " files, " << bytes << " bytes" << std::endl;
}

} // namespace

int runBackup(const GatewayConfig& config, const std::string& folderPath, std::ostream& out,
              std::ostream& err) {
    try {
        // The copy signs no address: no key needed.
        GatewayServices services(config, std::string());
        const QString folder = QFileInfo(QString::fromStdString(folderPath)).absoluteFilePath();
        prepareFolder(folder);
        // The database first: every object a copied row names was stored before it.
        if (services.databases.dialect() == Dialect::Sqlite)
            copyDatabase(services, folder, out);
        else
            printPgDump(services, folder, out);
        const QString dataDir = QString::fromStdString(config.dataDir());
        if (config.text("object_store") == "local")
            copyObjects(dataDir + "/objects", folder, out);
        else
            out << "Objects are in the S3 bucket " << config.text("s3_bucket")
                << ": back them up with the store's own means.\n";
        // A generated object signing key is kept in the database, and so in its copy.
        if (!config.text("object_signing_key").empty())
            out << "The object signing key is the setting object_signing_key: keep the settings with the "
                   "backup.\n";
        // The folder's own entries (any name in it stands for them).
        if (!DiskSync::folders((folder + "/objects").toStdString(), folder.toStdString()))
            throw std::runtime_error("cannot sync " + folder.toStdString());
        out << "Backup complete in " << folder.toStdString() << "\n";
        return 0;
    } catch (const std::exception& failure) {
        err << "pelko-gateway: backup failed: " << failure.what() << "\n";
        return 1;
    }
}
