// Short-lived download addresses for the files of a pack the caller may download:
// a free preview, an owned pack, or any pack during an active membership.
#include "core/Clock.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/DownloadAddress.h"
#include "storage/AccountRepository.h"
#include "storage/CatalogRepository.h"

namespace {

// Checks that the caller may have a pack, then signs a short-lived address for one of its files.
// The signed-in route always asks for the rights check; the local test service calls
// answerDownloadAddress without an account and with the check off. Either way the pack must be
// published and the file index in range.
const char* const notPermitted = "尚未获得此资源的下载权益。";

bool permitted(Call& call, const PackRecord& pack, std::optional<std::int64_t> accountId) {
    if (pack.freePreview) return true;
    if (!accountId) return false;
    AccountRepository accounts(call.db());
    if (accounts.owns(*accountId, pack.id)) return true;
    const auto account = accounts.find(*accountId);
    // The end must lie strictly ahead: a membership that ends at this very millisecond no longer
    // counts.
    return account && account->memberUntilMs && *account->memberUntilMs > Clock::nowMs();
}

} // namespace

// Stands outside the unnamed namespace because the local test routes call it too.
void answerDownloadAddress(Call& call, std::optional<std::int64_t> accountId, bool checkRights) {
    const std::string packId = call.identifier("pack_id");
    const std::int64_t index = call.integer("file_index");
    CatalogRepository catalog(call.db());
    const auto pack = catalog.pack(packId);
    // An unpublished pack gets the same answer as one that does not exist.
    if (!pack || !pack->published) throw Refusal(404, Refusals::packUnavailable);
    // Without an account the answer is 401, to sign in; with one that lacks the right it is 403.
    if (checkRights && !permitted(call, *pack, accountId))
        throw Refusal(accountId ? 403 : 401, accountId ? notPermitted : Refusals::signInRequired);
    const std::vector<PackFile> files = catalog.filesOf(*pack);
    if (files.empty()) throw Refusal(404, "此资源包暂无可下载的文件。");
    if (index < 0 || index >= std::int64_t(files.size())) throw Refusal(400, "文件序号超出范围。");
    // Only the first file counts as a download, so fetching a pack of five files, index 0 to 4, is
    // recorded once.
    if (index == 0) catalog.recordDownload(accountId, pack->id);

    const PackFile& file = files[std::size_t(index)];
    const std::int64_t seconds = call.services.config.integer("object_url_seconds");
    // The expiry is worked out here from the same seconds as the signature: 600 seconds add 600000
    // ms to the present time.
    call.replyJson(
        200, {{"url", call.services.objects->presign("GET", file.objectKey, seconds, call.publicBase())},
              {"file_name", file.fileName},
              {"file_count", files.size()},
              {"file_index", index},
              {"bytes", file.bytes},
              {"expires_at", Clock::isoTime(Clock::nowMs() + seconds * 1000)}});
}

namespace {

void signedIn(Call& call) {
    answerDownloadAddress(call, call.user().accountId, true);
}

const RouteRegistration downloadsRoutes([](RouteTable& routes) {
    routes.add({"POST", "/download-url", Access::User, signedIn});
});

} // namespace
