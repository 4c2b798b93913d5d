/*
 * Combines the account row and the owned packs of one account into a single JSON object.
 */
#include "routes/RightsAnswer.h"

#include "core/Clock.h"
#include "storage/AccountRepository.h"

Json rightsAnswer(Database& db, std::int64_t accountId) {
    AccountRepository accounts(db);
    const auto account = accounts.find(accountId);
    Json owned = Json::array();
    for (const std::string& pack : accounts.ownedPacks(accountId))
        owned.push_back(pack);
    Json answer = Json::object();
    // An account that is not found still gets an answer, with an empty name and a null
    // member_until.
    answer["username"] = account ? account->username : "";
    answer["member_until"] =
        account && account->memberUntilMs ? Json(Clock::isoTime(*account->memberUntilMs)) : Json();
    answer["owned"] = std::move(owned);
    return answer;
}
