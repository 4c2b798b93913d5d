// Administrators' overrides of interface texts and the published update notice.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/TextsAnswer.h"
#include "storage/ContentRepository.h"
#include "storage/Database.h"

#include <QString>

namespace {

constexpr std::size_t mostKeys = 500;
// Compared with std::string::size(), so it counts UTF-8 bytes: at three bytes per Chinese
// character, 33 of them fit.
constexpr std::size_t longestKey = 100;
// Compared with QString::size(), so it counts UTF-16 units: 4000 common Chinese characters pass
// although they take 12,000 bytes.
constexpr qsizetype longestText = 4000;

void texts(Call& call) {
    call.replyJson(200, textsAnswer(call.db()));
}

void saveTexts(Call& call) {
    const auto given = call.body().find("texts");
    if (given == call.body().end() || !given->is_object()) throw Refusal(400, Refusals::badField("texts"));
    if (given->size() > mostKeys) throw Refusal(400, "文案条目过多。");
    // Every entry is checked before the first write, so one bad entry refuses the whole request
    // and leaves the stored texts as they were.
    for (const auto& [key, value] : given->items()) {
        if (key.empty() || key.size() > longestKey || !value.is_string())
            // Cut by characters: the sentence must stay valid UTF-8.
            throw Refusal(400, "文案 " + QString::fromStdString(key).left(longestKey).toStdString() +
                                   " 的内容不正确。");
        if (QString::fromStdString(value.get<std::string>()).size() > longestText)
            throw Refusal(400, "文案 " + key + " 过长。");
    }
    ContentRepository content(call.db());
    // One transaction for the batch, so that the overrides change together. Keys that the request
    // does not mention are not touched here.
    call.db().transaction([&] {
        for (const auto& [key, value] : given->items())
            content.setText(key, value.get<std::string>());
    });
    // Comes after the writes: invalidated earlier, the cache could be filled again from the old
    // texts.
    call.services.catalog.invalidate();
    call.replyJson(200, {{"ok", true}});
}

bool isWebAddress(const std::string& text) {
    return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
}

void publishUpdate(Call& call) {
    UpdateNotice notice;
    notice.version = QString::fromStdString(call.text("version")).trimmed().toStdString();
    notice.releaseUrl = QString::fromStdString(call.text("release_url")).trimmed().toStdString();
    notice.notes = QString::fromStdString(call.text("notes")).trimmed().toStdString();
    // Clients hand the address to the system to open: only a web address.
    if (!notice.releaseUrl.empty() && !isWebAddress(notice.releaseUrl))
        throw Refusal(400, "下载链接必须以 http:// 或 https:// 开头。");
    ContentRepository(call.db()).publishUpdate(notice);
    call.services.catalog.invalidate();
    call.replyJson(200, {{"ok", true}});
}

const RouteRegistration adminContentRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/content/texts", Access::Admin, texts});
    routes.add({"POST", "/admin/content/texts", Access::Admin, saveTexts, 1024 * 1024});
    routes.add({"POST", "/admin/update", Access::Admin, publishUpdate});
});

} // namespace
