/*
 * Keeps decoded images in two tables, one keyed by file path and one by the text of the web
 * address. A file is read during the call that asks for it, and its entry is compared with the
 * file again at each ask. A web address gets an entry and a coroutine that fills it in later, then
 * webImageSettled() tells widgets to ask again.
 */
#include "core/ImageCache.h"

#include "core/Async.h"
#include "core/LaterDeleter.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace {
// Shrinks only, keeping the proportions: 1000x2000 becomes 270x540, while a smaller or null image
// comes back as it is.
QImage fitted(QImage image) {
    if (image.width() > ImageCache::maxImageSize.width() ||
        image.height() > ImageCache::maxImageSize.height())
        return image.scaled(ImageCache::maxImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
} // namespace

ImageCache::ImageCache(QObject* parent) : QObject(parent) {}

ImageCache& ImageCache::session() {
    // Owned by the application, so its network access ends before Qt shuts down.
    static QPointer<ImageCache> cache;
    if (!cache) cache = new ImageCache(QCoreApplication::instance());
    return *cache;
}

QImage ImageCache::fileImage(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        _files.remove(path);
        return {};
    }
    const QDateTime modified = info.lastModified();
    auto it = _files.find(path);
    // An image that failed to decode is kept too, as null, so repeated asks do not decode an
    // unchanged file again.
    if (it == _files.end() || it->modified != modified || it->size != info.size()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        it = _files.insert(path, FileEntry{modified, info.size(), fitted(reader.read())});
    }
    return it->image;
}

ImageCache::WebState ImageCache::webImage(const QString& url, QImage* image) {
    auto it = _web.find(url);
    if (it == _web.end()) {
        it = _web.insert(url, WebEntry{});
        launch(fetch(url), "image fetch");
    }
    if (image) *image = it->image;
    return it->state;
}

QCoro::Task<> ImageCache::fetch(QString url) {
    // Only web addresses: a catalog must not make the client read local or embedded resources.
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    QImage image;
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        QNetworkRequest request(address);
        request.setTransferTimeout(30000);
        // Deleted later: the fetch resumes inside the reply's finished signal.
        std::unique_ptr<QNetworkReply, LaterDeleter> reply(_network.get(request));
        connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                [raw = reply.get()](qint64 received, qint64) {
                    // Aborting finishes the reply with an error, so the check after the wait
                    // leaves the image null.
                    if (received > maxImageBytes) raw->abort();
                });
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299)
            image = fitted(QImage::fromData(reply->readAll()));
    }
    // Looked up only after the wait, as other asks may have grown the table meanwhile and moved
    // its entries.
    WebEntry& entry = _web[url];
    entry.state = image.isNull() ? WebState::Failed : WebState::Loaded;
    entry.image = image;
    Q_EMIT webImageSettled(url);
}
