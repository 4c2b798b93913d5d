#include "shell/PelkoAppState.h"

// Actions whose screens arrive with their own areas. Until then each says so.
namespace {
void notYetAvailable(PelkoAppState& app)
{
    app.showSnackBar(QStringLiteral("该功能尚未开放。"));
}
} // namespace

QCoro::Task<> PelkoAppState::_loadAdminTickets() { co_return; }
QCoro::Task<> PelkoAppState::_adminTicketDialog(Json) { notYetAvailable(*this); co_return; }
QCoro::Task<> PelkoAppState::_deleteAdminTicket(QString) { notYetAvailable(*this); co_return; }
