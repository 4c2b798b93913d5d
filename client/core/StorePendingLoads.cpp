#include "core/Store.h"

// Loads whose cloud behaviour arrives with their own areas. Until then they answer as in
// local mode: nothing changes and no request is sent.
QCoro::Task<> Store::loadCloudCatalog() { co_return; }
QCoro::Task<> Store::loadCustomTexts() { co_return; }
QCoro::Task<> Store::checkForUpdate() { co_return; }
QCoro::Task<> Store::refreshAccount() { co_return; }
QCoro::Task<> Store::loadAccountHistory() { co_return; }
QCoro::Task<> Store::loadMembershipPlans() { co_return; }
QCoro::Task<> Store::loadDownloadedItems() { co_return; }
