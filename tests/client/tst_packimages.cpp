/*
 * Checks which picture a pack shows (local file, web address or placeholder), how web images are
 * fetched and bounded, and how the placeholder is drawn. Most tests go through settledChoice,
 * which asks PackImage for a choice, waits for the image cache to finish loading and asks again.
 * The cache belongs to the session and not to a single test, so the slots use different addresses
 * on the peer; a repeated one could be answered without a request.
 */
#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/Async.h"
#include "core/ImageCache.h"
#include "core/RemoteImage.h"
#include "pages/PackImage.h"

#include <QFile>
#include <QPainter>
#include <QTest>
#include <httplib.h>

class PackImagesTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    PackImage::Choice settledChoice(const Pack& pack, PackImage::Kind kind) {
        const PackImage::Choice first = PackImage::choose(pack, kind); // starts any fetch
        // A local file is final at once, so there is no loading to wait for.
        if (first.rule == PackImage::Rule::LocalFile) return first;
        const QString url = PackImage::webAddress(pack, kind);
        // An empty address has nothing to wait for. qWaitFor keeps the event loop running, which
        // the reply needs in order to arrive. After 10 seconds qFail marks the test as failed, but
        // a choice is still returned; QVERIFY cannot be used here because it returns without a
        // value.
        if (!url.isEmpty())
            if (!QTest::qWaitFor(
                    [&] { return ImageCache::session().webImage(url) != ImageCache::WebState::Loading; },
                    10000))
                QTest::qFail("the image never settled", __FILE__, __LINE__);
        return PackImage::choose(pack, kind);
    }

  private Q_SLOTS:
    void init() { peer.clearRequests(); }

    // A local file counts only while it exists; then the web address, then the placeholder.
    void deletedLocalIconFallsBackToTheAddressThenThePlaceholder() {
        TempPlatform files;
        // Red on disk and green on the peer, so a single pixel tells which of the two was used.
        files.writeFile("icons/red.png", TempPlatform::png(Qt::red));
        peer.on("GET", "/icon.png", TestPeer::Reply{200, TempPlatform::png(Qt::green), "image/png"});
        peer.on("GET", "/missing.png", 404, "no");

        Pack pack;
        pack.iconPath = files.root() + "/icons/red.png";
        pack.iconUrl = peer.baseUrl() + "/icon.png";
        PackImage::Choice choice = settledChoice(pack, PackImage::Kind::Icon);
        QCOMPARE(choice.rule, PackImage::Rule::LocalFile);
        QCOMPARE(choice.image.pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(peer.requests().isEmpty()); // the address is not needed while the file is there

        // Only the file goes; iconPath stays set, so the choice has to look at the disk again.
        QVERIFY(QFile::remove(pack.iconPath.value()));
        choice = settledChoice(pack, PackImage::Kind::Icon);
        QCOMPARE(choice.rule, PackImage::Rule::WebAddress);
        QCOMPARE(choice.image.pixelColor(5, 5), QColor(Qt::green));

        pack.iconUrl = peer.baseUrl() + "/missing.png";
        QCOMPARE(settledChoice(pack, PackImage::Kind::Icon).rule, PackImage::Rule::Placeholder);
        pack.iconUrl = QString();
        QCOMPARE(settledChoice(pack, PackImage::Kind::Icon).rule, PackImage::Rule::Placeholder);
    }

    void eachAddressIsFetchedOncePerSession() {
        peer.on("GET", "/cover.png", TestPeer::Reply{200, TempPlatform::png(Qt::blue), "image/png"});
        // Status and content type are fine but the bytes do not decode, so the failure shows only
        // after the download.
        peer.on("GET", "/broken.png", TestPeer::Reply{200, "not an image", "image/png"});
        Pack pack;
        pack.coverUrl = peer.baseUrl() + "/cover.png";
        Pack broken;
        broken.coverUrl = peer.baseUrl() + "/broken.png";
        // Three rounds with two calls to choose in each still make one request per address. The
        // broken image counts too: its failure is remembered and not tried again.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(settledChoice(pack, PackImage::Kind::Cover).rule, PackImage::Rule::WebAddress);
            QCOMPARE(settledChoice(broken, PackImage::Kind::Cover).rule, PackImage::Rule::Placeholder);
        }
        QCOMPARE(peer.requestsTo("/cover.png").size(), 1);
        QCOMPARE(peer.requestsTo("/broken.png").size(), 1);
    }

    // An image past its bound is given up while it streams in: the fetch aborts the reply inside
    // the reply's own signal, and the reply goes only after the fetch has left it.
    void oversizedImagesAreGivenUp() {
        peer.handle("GET", "/huge.png", [](const httplib::Request&, httplib::Response& response) {
            // A block of 1 MiB, held by a shared pointer because the provider is still called
            // after this handler has returned.
            auto block = std::make_shared<std::string>(1 << 20, 'x');
            response.set_chunked_content_provider(
                "image/png", [block](size_t offset, httplib::DataSink& sink) {
                    // Ends the stream 4 MiB past the bound, so it is too large for certain and yet
                    // finite if the client keeps reading.
                    if (offset >= size_t(ImageCache::maxImageBytes) + (4 << 20)) {
                        sink.done();
                        return true;
                    }
                    return sink.write(block->data(), block->size());
                });
        });
        Pack pack;
        // The queries ?cover and ?qr make two addresses out of one handler, one for the cache and
        // one for the direct fetch.
        pack.coverUrl = peer.baseUrl() + "/huge.png?cover";
        QCOMPARE(settledChoice(pack, PackImage::Kind::Cover).rule, PackImage::Rule::Placeholder);

        // The outer optional tells whether the fetch has ended, the inner one whether it gave
        // bytes. Set outside and empty inside means given up.
        std::optional<std::optional<QByteArray>> qr;
        // Kept in a variable because the coroutine reaches qr through the lambda's captures, and
        // the lambda must outlive it.
        auto fetch = [&]() -> QCoro::Task<> {
            qr = co_await fetchImageBytes(QUrl(peer.baseUrl() + "/huge.png?qr"));
        };
        launch(fetch(), "QR code fetch");
        QVERIFY(QTest::qWaitFor([&] { return qr.has_value(); }, 20000));
        QVERIFY(!qr->has_value());
        QTest::qWait(50); // the replies are deleted now, after their signals
    }

    void onlyWebAddressesAreFetched() {
        TempPlatform files;
        files.writeFile("secret.png", TempPlatform::png(Qt::red));
        Pack pack;
        // The file exists and is a valid image, so the placeholder can only come from the file
        // scheme being turned down.
        pack.iconUrl = QUrl::fromLocalFile(files.root() + "/secret.png").toString();
        QCOMPARE(settledChoice(pack, PackImage::Kind::Icon).rule, PackImage::Rule::Placeholder);
    }

    void placeholderOfAnEmptyGameDrawsNoLetter() {
        Source source{"s", "S", 0xFF77F7E6};
        // The named game is the counterpart: it must produce white pixels, which proves that the
        // scan can find a letter at all.
        for (const QString& game : {QString(), QStringLiteral("雾港日记")}) {
            Pack pack;
            pack.game = game;
            QImage tile(66, 76, QImage::Format_ARGB32);
            // A new QImage holds uninitialised memory, and leftover bytes could pass for white
            // pixels.
            tile.fill(Qt::transparent);
            QPainter painter(&tile);
            PackImage::paint(painter, QRectF(0, 0, 66, 76), pack, source, PackImage::Kind::Icon);
            painter.end();
            // Glyph pixels are white; the gradient never is.
            bool white = false;
            for (int y = 0; y < tile.height() && !white; ++y)
                for (int x = 0; x < tile.width() && !white; ++x)
                    white = tile.pixelColor(x, y).lightness() > 240;
            QCOMPARE(white, !game.isEmpty());
        }
    }
};

QTEST_MAIN(PackImagesTest)
#include "tst_packimages.moc"
