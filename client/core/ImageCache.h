#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSize>
#include <QString>

// The images the pages show, so that widgets neither read files nor send requests.
// Local files are read when asked for and kept while the file stays unchanged; an image at a
// web address is fetched once per address for the whole session, success or failure.
class ImageCache : public QObject {
    Q_OBJECT

  public:
    enum class WebState { Loading, Loaded, Failed };

    explicit ImageCache(QObject* parent = nullptr);

    // The cache every page of the running program shares.
    static ImageCache& session();

    // The image in a local file when the file exists now and decodes; a null image otherwise.
    QImage fileImage(const QString& path);

    // The image at a web address. The first ask starts the fetch and answers Loading; later
    // asks answer from memory. Only http and https addresses are fetched.
    WebState webImage(const QString& url, QImage* image = nullptr);

    // Images are kept no larger than this (enough for the largest cover on a high-density screen).
    static constexpr QSize maxImageSize{960, 540};
    // A web image whose body grows past this is given up as failed.
    static constexpr qint64 maxImageBytes = 16 * 1024 * 1024;

  Q_SIGNALS:
    // A fetch finished, loaded or failed; widgets showing this address redraw.
    void webImageSettled(const QString& url);

  private:
    struct FileEntry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    struct WebEntry {
        WebState state = WebState::Loading;
        QImage image;
    };

    QCoro::Task<> fetch(QString url);

    QNetworkAccessManager _network;
    QHash<QString, FileEntry> _files;
    QHash<QString, WebEntry> _web;
};
