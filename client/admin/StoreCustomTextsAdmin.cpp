/*
 * Reads the custom texts into a key-to-text map and writes an edited set back under the same
 * "texts" key.
 */
#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/Store.h"

QCoro::Task<QMap<QString, QString>> Store::adminCustomTexts() {
    const Json answer = co_await _adminCall(QStringLiteral("/admin/content/texts"), true);
    QMap<QString, QString> texts;
    auto it = answer.find("texts");
    // A missing or null "texts" means no custom texts, whereas any other non-object is reported as
    // a failure.
    if (it == answer.end() || it->is_null()) co_return texts;
    if (!it->is_object()) throw Failure(QStringLiteral("FormatException: 应答中的 texts 不是对象。"));
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        // A null text is no text: the editor shows the default instead of the word null.
        if (!entry.value().is_null())
            texts.insert(QString::fromStdString(entry.key()), jsonText(entry.value()));
    }
    co_return texts;
}

QCoro::Task<> Store::saveCustomTexts(QList<QPair<QString, QString>> texts) {
    // Starting from an object makes an empty list travel as {} and not null. If a key occurs
    // twice, the later text wins.
    Json map = Json::object();
    for (const auto& [key, text] : texts)
        map[key.toStdString()] = text.toStdString();
    Json body = Json{{"texts", map}};
    co_await _adminCall(QStringLiteral("/admin/content/texts"), false, std::move(body));
}
