/*
 * Replaces the custom texts with those the gateway sends and tells the catalog views. Outside
 * cloud mode, or when the quiet read brings no body, the current texts stay and no notice goes
 * out.
 */
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/QuietRead.h"
#include "core/Store.h"

QCoro::Task<> Store::loadCustomTexts() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) co_return;

    GatewayRequest request;
    request.url = resolveEndpoint(*config, QStringLiteral("/content/texts"));
    const std::optional<Json> body = co_await quietRead(std::move(request));
    if (!body) co_return;

    // Cleared only once a body is there. A body with no texts, or with null, therefore removes
    // every override and still reaches the notice below.
    customTexts.clear();
    auto texts = body->find("texts");
    if (texts != body->end() && !texts->is_null()) {
        if (!texts->is_object()) {
            notifyListeners(
                StoreDomain::Catalog); // the overrides are gone; screens must not keep showing them
            throw Failure(QStringLiteral("自定义文案中的 texts 不是 JSON 对象。"));
        }
        for (auto entry = texts->begin(); entry != texts->end(); ++entry)
            customTexts.insert(QString::fromStdString(entry.key()), jsonText(entry.value()));
    }
    notifyListeners(StoreDomain::Catalog);
}
