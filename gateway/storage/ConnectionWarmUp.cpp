/*
 * Makes a new thread's connection ready by running typical reads and dropping their results. The
 * calls go through the repositories themselves because prepared statements are cached by exact SQL
 * text.
 */
#include "storage/ConnectionWarmUp.h"

#include "storage/AccountRepository.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"
#include "storage/HistoryRepository.h"
#include "storage/SessionRepository.h"
#include "storage/TicketRepository.h"

#include <exception>

void warmUpConnection(DatabaseProvider& databases) noexcept {
    constexpr std::int64_t nobody = -1;
    try {
        // Opening the connection can throw too, so it belongs inside the try.
        Database& db = databases.forThisThread();
        SessionRepository(db).findUser("");
        AccountRepository accounts(db);
        accounts.find(nobody);
        accounts.ownedPacks(nobody);
        accounts.owns(nobody, "");
        CatalogRepository catalog(db);
        catalog.pack("");
        catalog.filesOf(PackRecord{});
        HistoryRepository(db).items(nobody);
        TicketRepository(db).ofAccount(nobody);
    } catch (const std::exception&) {
    }
}
