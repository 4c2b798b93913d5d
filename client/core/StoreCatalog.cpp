#include "core/StoreCatalog.h"

#include "core/CatalogPrefetch.h"
#include "core/CatalogReader.h"
#include "core/ClientVersion.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/OnPool.h"
#include "core/QuietRead.h"
#include "core/Store.h"

#include <QDateTime>
#include <QSet>
#include <QThreadPool>

namespace {

constexpr quint32 newSourceColor = 0xFF63A8FF;

} // namespace

StoreCatalog::StoreCatalog(Store& store) : _store(store) {}

StoreCatalog::~StoreCatalog() = default;

void StoreCatalog::offerStartCatalog(std::unique_ptr<CatalogPrefetch> prefetch) {
    _startCatalog = std::move(prefetch);
}

// Sources are merged pack by pack: a failure part way leaves the sources merged so far but
// keeps the previous packs, and every pack's source exists at every step.
QCoro::Task<> StoreCatalog::loadCloudCatalog() {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) co_return;

    QList<Source>& sources = _store.sources;
    _store.adminEnabled = isJsonTrue(*config, "admin_enabled");
    _store.catalogLoading = true;
    _store.notifyListeners(StoreDomain::Catalog);

    // The administrator of a console edits every pack, withdrawn ones included, and must be
    // able to publish them again; everyone else reads the public catalog.
    const bool wholeCatalog = _store.adminEnabled && _store.adminToken.has_value();
    try {
        // The first public load takes the catalog asked for at start. The window waits for it
        // briefly before it is first drawn; when it has come by then, this load completes at
        // once and the first frame shows it. A failed start request is asked again.
        std::optional<ReadCatalog> startCatalog;
        if (std::unique_ptr<CatalogPrefetch> prefetch = std::move(_startCatalog); prefetch && !wholeCatalog) {
            prefetch->waitFor(startCatalogWait);
            startCatalog = co_await prefetch->catalog();
        }
        ReadCatalog catalog;
        if (startCatalog) {
            catalog = std::move(*startCatalog);
        } else {
            GatewayRequest request;
            request.url = resolveEndpoint(*config, wholeCatalog ? QStringLiteral("/admin/catalog")
                                                                : QStringLiteral("/catalog"));
            if (wholeCatalog) request.bearerToken = _store.adminToken;
            GatewayReply reply = co_await callService(Service::Catalog, std::move(request));
            auto read = [text = std::move(reply.text), wholeCatalog] {
                return readCatalog(text, wholeCatalog);
            };
            catalog = co_await onPool(*QThreadPool::globalInstance(), std::move(read));
        }

        QSet<QString> used;
        for (const CatalogEntry& entry : catalog.entries) {
            const QString& id = entry.pack.source;
            auto known =
                std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == id; });
            if (known == sources.end())
                sources.append(Source{id, entry.sourceName, newSourceColor});
            else
                known->name = entry.sourceName;
            used.insert(id);
        }
        if (catalog.complete) {
            sources.removeIf([&](const Source& s) { return !used.contains(s.id); });
            QList<Pack> loaded;
            loaded.reserve(catalog.entries.size());
            for (const CatalogEntry& entry : catalog.entries)
                loaded.append(entry.pack);
            _store.packs = std::move(loaded);
        }
        _store.catalogLoadFailed = !catalog.complete;
    } catch (const std::exception&) {
        // Absorbed: the previous catalog stays on screen.
        _store.catalogLoadFailed = true;
    }

    _store.catalogLoading = false;
    _store.notifyListeners(StoreDomain::Catalog);
}

QCoro::Task<> StoreCatalog::loadCustomTexts() {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) co_return;

    GatewayRequest request;
    request.url = resolveEndpoint(*config, QStringLiteral("/content/texts"));
    const std::optional<Json> body = co_await quietRead(std::move(request));
    if (!body) co_return;

    QMap<QString, QString>& customTexts = _store.customTexts;
    customTexts.clear();
    auto texts = body->find("texts");
    if (texts != body->end() && !texts->is_null()) {
        if (!texts->is_object()) {
            // The overrides are gone; screens must not keep showing them.
            _store.notifyListeners(StoreDomain::Catalog);
            throw Failure(QStringLiteral("自定义文案中的 texts 不是 JSON 对象。"));
        }
        for (auto entry = texts->begin(); entry != texts->end(); ++entry)
            customTexts.insert(QString::fromStdString(entry.key()), jsonText(entry.value()));
    }
    _store.notifyListeners(StoreDomain::Catalog);
}

QCoro::Task<> StoreCatalog::checkForUpdate() {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) co_return;

    try {
        GatewayRequest request;
        request.url = resolveEndpoint(*config, QStringLiteral("/updates/latest"));
        const std::optional<Json> body = co_await quietRead(std::move(request));
        if (!body) co_return;
        _store.latestVersion = jsonTextOrAbsent(*body, "version");
        _store.releaseUrl = jsonTextOrAbsent(*body, "release_url");
        _store.notifyListeners(StoreDomain::Catalog);
    } catch (const std::exception&) {
        // Absorbed: the previous notice stays.
    }
}

bool StoreCatalog::updateAvailable() const {
    return _store.latestVersion && isNewerVersion(*_store.latestVersion, clientVersion);
}

Source StoreCatalog::addSource(const QString& name) {
    Source source;
    source.id = QStringLiteral("s") + QString::number(QDateTime::currentMSecsSinceEpoch());
    source.name = name;
    source.color = newSourceColor;
    _store.sources.append(source);
    _store.notifyListeners(StoreDomain::Catalog);
    return source;
}

void StoreCatalog::renameSource(const Source& source, const QString& name) {
    for (Source& s : _store.sources) {
        if (s.id == source.id) s.name = name;
    }
    _store.notifyListeners(StoreDomain::Catalog);
}

void StoreCatalog::deleteSource(const Source& source) {
    const QString id = source.id; // source may be an element of the lists edited below
    _store.packs.removeIf([&](const Pack& p) { return p.source == id; });
    _store.sources.removeIf([&](const Source& s) { return s.id == id; });
    _store.notifyListeners(StoreDomain::Catalog);
}

std::optional<Pack> StoreCatalog::switchPublish(const Pack& pack) {
    std::optional<Pack> switched;
    for (Pack& p : _store.packs) {
        if (p.id == pack.id) {
            p.published = !p.published;
            switched = p;
        }
    }
    _store.notifyListeners(StoreDomain::Catalog);
    return switched;
}

void StoreCatalog::deletePack(const Pack& pack) {
    const QString id = pack.id;
    _store.packs.removeIf([&](const Pack& p) { return p.id == id; });
    _store.notifyListeners(StoreDomain::Catalog);
}

void StoreCatalog::addPack(const Pack& pack) {
    _store.packs.prepend(pack);
    _store.notifyListeners(StoreDomain::Catalog);
}
