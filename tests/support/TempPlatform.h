#pragma once

#include "core/OrderedJson.h"
#include "platform/Platform.h"

#include <QColor>

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// A platform rooted in a temporary folder: executable folder, profile and fixed root all
// live below it (a test may move the executable folder), and opening folders or addresses is
// recorded instead of performed.
class TempPlatform : public Platform {
  public:
    TempPlatform();

    QString executableDir() const override { return executableFolder; }
    QString userProfileDir() const override { return _root.path() + QStringLiteral("/profile"); }
    QString fixedRoot() const override { return _root.path() + QStringLiteral("/Wendmoor"); }
    QStringList sevenZipCandidates() const override;
    bool openFolder(const QString& path) const override;
    bool openUrl(const QUrl& url) const override;

    QString root() const { return _root.path(); }
    // Writes text to a path relative to the root, creating its folders.
    void writeFile(const QString& relativePath, const QByteArray& content) const;
    // Writes a JSON document there, a configuration file for instance.
    void writeJson(const QString& relativePath, const Json& document) const;
    // A small picture of one colour, as PNG bytes.
    static QByteArray png(QColor color);
    // Writes png(color) there; answers its whole path.
    QString writePng(const QString& relativePath, QColor color) const;

    // Where the executable is taken to lie: "app" below the root, as for a copy run where it
    // was unpacked, unless a test installs it elsewhere ("/usr/bin"). The data folder follows
    // the running system's rules for it.
    QString executableFolder;
    // 7-Zip candidates the test chooses; by default the real 7-Zip found on the PATH.
    QStringList sevenZip;
    mutable QStringList openedFolders;
    mutable QList<QUrl> openedUrls;

  private:
    QTemporaryDir _root;
};
