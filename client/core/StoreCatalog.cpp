#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/OnPool.h"
#include "core/Store.h"

#include <QSet>
#include <QThreadPool>

namespace {

constexpr quint32 newSourceColor = 0xFF63A8FF;

QString textOr(const Json& item, const char* key, const QString& fallback) {
    return jsonTextOrAbsent(item, key).value_or(fallback);
}

// Whole cents on the wire, yuan in the client. Absent or null is free; anything but a number fails.
double priceInYuan(const Json& item) {
    auto it = item.find("price");
    if (it == item.end() || it->is_null()) return 0;
    if (!it->is_number()) throw Failure(QStringLiteral("目录中的 price 不是数字：") + jsonText(*it));
    return it->get<double>() / 100.0;
}

bool memberIncluded(const Json& item) {
    auto it = item.find("member_included");
    if (it == item.end()) return false;
    return (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0);
}

// The whole catalog flags each pack; a flag other than false keeps the pack published.
bool published(const Json& item) {
    auto it = item.find("published");
    return it == item.end() || !it->is_boolean() || it->get<bool>();
}

const Json& catalogPacks(const Json& body) {
    static const Json none = Json::array();
    auto it = body.find("packs");
    if (it == body.end() || it->is_null()) return none;
    if (!it->is_array()) throw Failure(QStringLiteral("目录中的 packs 不是数组。"));
    return *it;
}

struct CatalogEntry {
    Pack pack;
    QString sourceName;
};

// The packs of a catalog answer in their order, as far as they could be read: `complete` is
// false when the answer or one of its packs could not be, and the entries stop before it.
struct ReadCatalog {
    QList<CatalogEntry> entries;
    bool complete = false;
};

// Parses the answer and reads its packs. Pure, so it runs off the interface thread: a catalog of
// thousands of packs takes tens of milliseconds to parse and to turn into packs.
ReadCatalog readCatalog(const QString& text, bool wholeCatalog) {
    ReadCatalog read;
    try {
        const Json body = parseJsonObject(text);
        const Json& items = catalogPacks(body);
        read.entries.reserve(static_cast<qsizetype>(items.size()));
        for (const Json& item : items) {
            if (!item.is_object())
                throw Failure(QStringLiteral("目录中的资源包不是 JSON 对象：") + jsonText(item));
            CatalogEntry entry;
            Pack& pack = entry.pack;
            pack.id = textOr(item, "id", QString());
            pack.source = textOr(item, "source", QStringLiteral("other"));
            entry.sourceName = textOr(item, "source_name", pack.source);
            pack.game = textOr(item, "game", QString());
            pack.title = textOr(item, "title", QString());
            pack.size = textOr(item, "size", QString());
            pack.price = priceInYuan(item);
            pack.memberIncluded = memberIncluded(item);
            pack.iconUrl = jsonTextOrAbsent(item, "icon_url");
            pack.coverUrl = jsonTextOrAbsent(item, "cover_url");
            pack.published = !wholeCatalog || published(item);
            read.entries.append(std::move(entry));
        }
        read.complete = true;
    } catch (const std::exception&) {
        // Absorbed by the caller: the packs read so far still name their sources.
    }
    return read;
}

} // namespace

// Sources are merged pack by pack: a failure part way leaves the sources merged so far but
// keeps the previous packs, and every pack's source exists at every step.
QCoro::Task<> Store::loadCloudCatalog() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) co_return;

    adminEnabled = isJsonTrue(*config, "admin_enabled");
    catalogLoading = true;
    notifyListeners(StoreDomain::Catalog);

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
    notifyListeners(StoreDomain::Catalog);
}
