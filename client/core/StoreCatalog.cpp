#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/Store.h"

#include <QSet>

namespace {

constexpr quint32 newSourceColor = 0xFF63A8FF;

QString textOr(const Json& item, const char* key, const QString& fallback)
{
    return jsonTextOrAbsent(item, key).value_or(fallback);
}

// Whole cents on the wire, yuan in the client. Absent or null is free; anything but a number fails.
double priceInYuan(const Json& item)
{
    auto it = item.find("price");
    if (it == item.end() || it->is_null())
        return 0;
    if (!it->is_number())
        throw Failure(QStringLiteral("目录中的 price 不是数字：") + jsonText(*it));
    return it->get<double>() / 100.0;
}

bool memberIncluded(const Json& item)
{
    auto it = item.find("member_included");
    if (it == item.end())
        return false;
    return (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0);
}

// The whole catalog flags each pack; a flag other than false keeps the pack published.
bool published(const Json& item)
{
    auto it = item.find("published");
    return it == item.end() || !it->is_boolean() || it->get<bool>();
}

QList<Json> catalogPacks(const Json& body)
{
    auto it = body.find("packs");
    if (it == body.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw Failure(QStringLiteral("目录中的 packs 不是数组。"));
    return QList<Json>(it->begin(), it->end());
}

} // namespace

// Sources are merged pack by pack: a failure part way leaves the sources merged so far but
// keeps the previous packs, and every pack's source exists at every step.
QCoro::Task<> Store::loadCloudCatalog()
{
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config))
        co_return;

    adminEnabled = isJsonTrue(*config, "admin_enabled");
    catalogLoading = true;
    notifyListeners();

    // The administrator of a console edits every pack, withdrawn ones included, and must be
    // able to publish them again; everyone else reads the public catalog.
    const bool wholeCatalog = adminEnabled && adminToken.has_value();
    try {
        GatewayRequest request;
        request.url = resolveEndpoint(*config, wholeCatalog ? QStringLiteral("/admin/catalog") : QStringLiteral("/catalog"));
        if (wholeCatalog)
            request.bearerToken = adminToken;
        const Json body = co_await callServiceForObject(Service::Catalog, std::move(request));

        QList<Pack> loaded;
        for (const Json& item : catalogPacks(body)) {
            if (!item.is_object())
                throw Failure(QStringLiteral("目录中的资源包不是 JSON 对象：") + jsonText(item));
            Pack pack;
            pack.id = textOr(item, "id", QString());
            pack.source = textOr(item, "source", QStringLiteral("other"));
            const QString sourceName = textOr(item, "source_name", pack.source);
            auto known = std::find_if(sources.begin(), sources.end(),
                                      [&](const Source& s) { return s.id == pack.source; });
            if (known == sources.end())
                sources.append(Source{pack.source, sourceName, newSourceColor});
            else
                known->name = sourceName;
            pack.game = textOr(item, "game", QString());
            pack.title = textOr(item, "title", QString());
            pack.size = textOr(item, "size", QString());
            pack.price = priceInYuan(item);
            pack.memberIncluded = memberIncluded(item);
            pack.iconUrl = jsonTextOrAbsent(item, "icon_url");
            pack.coverUrl = jsonTextOrAbsent(item, "cover_url");
            pack.published = !wholeCatalog || published(item);
            loaded.append(std::move(pack));
        }

        QSet<QString> used;
        for (const Pack& pack : loaded)
            used.insert(pack.source);
        sources.removeIf([&](const Source& s) { return !used.contains(s.id); });
        packs = std::move(loaded);
        catalogLoadFailed = false;
    } catch (const std::exception&) {
        // Absorbed: the previous catalog stays on screen.
        catalogLoadFailed = true;
    }

    catalogLoading = false;
    notifyListeners();
}
