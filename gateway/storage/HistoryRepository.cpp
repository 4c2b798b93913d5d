#include "storage/HistoryRepository.h"

#include "core/Clock.h"
#include "core/WholeNumber.h"
#include "storage/Database.h"

#include <algorithm>

namespace {

// A redemption shows its length in months, as codes are sold.
std::int64_t monthsOf(std::int64_t days) {
    return days <= 0 ? 0 : std::max<std::int64_t>(1, (days + 15) / 30);
}

} // namespace

Json HistoryRepository::items(std::int64_t accountId) {
    std::vector<std::pair<std::int64_t, Json>> entries;
    for (const Row& row : _db.query("SELECT id, kind, status, created_at, amount_cents, title FROM orders "
                                    "WHERE account_id = ? AND hidden_by_owner = 0 AND deleted_at IS NULL",
                                    {accountId})) {
        entries.emplace_back(row.integer(3), Json{{"id", row.text(0)},
                                                  {"type", "order"},
                                                  {"kind", row.text(1)},
                                                  {"status", row.text(2)},
                                                  {"time", Clock::isoTime(row.integer(3))},
                                                  {"amount_cents", row.integer(4)},
                                                  {"title", row.text(5)}});
    }
    for (const Row& row :
         _db.query("SELECT id, kind, created_at, permanent, duration_days, title FROM redemptions "
                   "WHERE account_id = ? AND hidden_by_owner = 0",
                   {accountId})) {
        entries.emplace_back(row.integer(2), Json{{"id", row.text(0)},
                                                  {"type", "redemption"},
                                                  {"kind", row.text(1)},
                                                  {"status", "redeemed"},
                                                  {"time", Clock::isoTime(row.integer(2))},
                                                  {"permanent", row.flag(3)},
                                                  {"months", monthsOf(row.integer(4))},
                                                  {"title", row.text(5)}});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Json items = Json::array();
    for (auto& entry : entries)
        items.push_back(std::move(entry.second));
    return items;
}

bool HistoryRepository::hide(std::int64_t accountId, const std::string& type, const std::string& id) {
    if (type == "order")
        return _db.execute("UPDATE orders SET hidden_by_owner = 1 WHERE id = ? AND account_id = ?",
                           {id, accountId}) > 0;
    const auto number = wholeNumber(id);
    return number && _db.execute("UPDATE redemptions SET hidden_by_owner = 1 WHERE id = ? AND account_id = ?",
                                 {*number, accountId}) > 0;
}
