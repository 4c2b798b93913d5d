// The operations dashboard's six figures.
#include "http/Call.h"
#include "http/RouteTable.h"
#include "storage/DashboardRepository.h"

namespace {

void dashboard(Call& call) {
    // The figures are fetched in one call and passed on unchanged.
    const DashboardFigures figures = DashboardRepository(call.db()).figures();
    // Revenue stays in whole cents, as its key says, so 12345 means 123.45 and the console does
    // the formatting.
    call.replyJson(200, {{"users", figures.users},
                         {"published_packs", figures.publishedPacks},
                         {"downloads", figures.downloads},
                         {"revenue_cents", figures.revenueCents},
                         {"pending_orders", figures.pendingOrders},
                         {"open_tickets", figures.openTickets}});
}

const RouteRegistration adminDashboardRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/dashboard", Access::Admin, dashboard});
});

} // namespace
