#pragma once

#include <QFlags>

// The part of the Store's data a notice concerns, so that a view can skip a redraw that does
// not concern it.
enum class StoreDomain {
    Catalog = 0x01,          // sources, packs, custom texts, the update notice, the loading flags
    Account = 0x02,          // the session and the user's rights and account history
    Orders = 0x04,           // membership plans
    Downloads = 0x08,        // the queue's jobs and the library of downloaded packs
    DownloadProgress = 0x10, // only the progress of running jobs moved
    Tickets = 0x20,          // the user's tickets, filed and local
    Administration = 0x40,   // the administrator's session
};
Q_DECLARE_FLAGS(StoreDomains, StoreDomain)
Q_DECLARE_OPERATORS_FOR_FLAGS(StoreDomains)
