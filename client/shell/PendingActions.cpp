/*
 * Gives these shell coroutines bodies that finish at once. The user actions show a snack bar
 * first, while the administration loads complete silently, so awaiting them changes no state.
 */
#include "shell/PelkoAppState.h"

// Actions whose screens arrive with their own areas. Until then each says so.
namespace {
void notYetAvailable(PelkoAppState& app)
{
    app.showSnackBar(QStringLiteral("该功能尚未开放。"));
}
} // namespace

// The co_return is what makes each body a coroutine; without it the function would have to return
// a task itself.
QCoro::Task<> PelkoAppState::_login() { notYetAvailable(*this); co_return; }
QCoro::Task<> PelkoAppState::_purchase(Pack) { notYetAvailable(*this); co_return; }
QCoro::Task<> PelkoAppState::_redeem() { notYetAvailable(*this); co_return; }
QCoro::Task<> PelkoAppState::_download(Pack) { notYetAvailable(*this); co_return; }
QCoro::Task<> PelkoAppState::_publishUpdateDialog() { notYetAvailable(*this); co_return; }
QCoro::Task<> PelkoAppState::_loadAdminCards() { co_return; }
QCoro::Task<> PelkoAppState::_loadFixedCards() { co_return; }
QCoro::Task<> PelkoAppState::_loadAdminUsers() { co_return; }
QCoro::Task<> PelkoAppState::_loadOperations() { co_return; }
QCoro::Task<> PelkoAppState::_loadCustomTextsAdmin() { co_return; }
QCoro::Task<> PelkoAppState::_loadAdminMembershipPlans() { co_return; }
