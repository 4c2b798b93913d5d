#include "core/CatalogReader.h"
#include "core/ConfigFiles.h"
#include "core/GatewayRequest.h"
#include "core/OnPool.h"
#include "core/Store.h"

#include <QSet>
#include <QThreadPool>

namespace {

constexpr quint32 newSourceColor = 0xFF63A8FF;

} // namespace

// Sources are merged pack by pack: a failure part way leaves the sources merged so far but
// keeps the previous packs, and every pack's source exists at every step.
QCoro::Task<> Store::loadCloudCatalog() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) co_return;

    adminEnabled = isJsonTrue(*config, "admin_enabled");
    catalogLoading = true;
    notifyListeners();

    // The administrator of a console edits every pack, withdrawn ones included, and must be
    // able to publish them again; everyone else reads the public catalog.
    const bool wholeCatalog = adminEnabled && adminToken.has_value();
    try {
        GatewayRequest request;
        request.url = resolveEndpoint(*config, wholeCatalog ? QStringLiteral("/admin/catalog")
                                                            : QStringLiteral("/catalog"));
        if (wholeCatalog) request.bearerToken = adminToken;
        GatewayReply reply = co_await callService(Service::Catalog, std::move(request));
        auto read = [text = std::move(reply.text), wholeCatalog] { return readCatalog(text, wholeCatalog); };
        const ReadCatalog catalog = co_await onPool(*QThreadPool::globalInstance(), std::move(read));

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
            packs = std::move(loaded);
        }
        catalogLoadFailed = !catalog.complete;
    } catch (const std::exception&) {
        // Absorbed: the previous catalog stays on screen.
        catalogLoadFailed = true;
    }

    catalogLoading = false;
    notifyListeners();
}
