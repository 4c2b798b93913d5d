/*
 * Collects the dashboard's figures from the database, four in one statement and two through the
 * repositories that own those tables.
 */
#include "storage/DashboardRepository.h"

#include "storage/CatalogRepository.h"
#include "storage/Database.h"
#include "storage/TicketRepository.h"

DashboardFigures DashboardRepository::figures() {
    // A SELECT of scalar subqueries gives exactly one row, so row needs no check. SUM over no
    // orders is NULL, which COALESCE turns into 0.
    const auto row = _db.queryOne(
        "SELECT (SELECT COUNT(*) FROM accounts WHERE deleted_at IS NULL), "
        "(SELECT COUNT(*) FROM packs WHERE published = 1), "
        "(SELECT COALESCE(SUM(amount_cents), 0) FROM orders WHERE status = 'paid' AND deleted_at IS NULL), "
        "(SELECT COUNT(*) FROM orders WHERE status = 'pending' AND deleted_at IS NULL)");
    DashboardFigures figures;
    figures.users = row->integer(0);
    figures.publishedPacks = row->integer(1);
    figures.revenueCents = row->integer(2);
    figures.pendingOrders = row->integer(3);
    figures.downloads = CatalogRepository(_db).downloadCount();
    figures.openTickets = TicketRepository(_db).openCount();
    return figures;
}
