/*
 * Drives the loads of the administration tabs from a table of member function pointers.
 * _runAdminTabLoads looks up the tab's row, picks a list by the moment and runs it on this object;
 * a tab without a row loads nothing.
 */
#include "shell/PelkoAppState.h"

#include <vector>

namespace {

using Load = QCoro::Task<> (PelkoAppState::*)();

struct AdminTabLoads {
    int tab;
    std::vector<Load> whenChosen;
    std::vector<Load> eachTick;
};

// Which loads each administration tab starts when it is chosen and repeats on every tick.
const std::vector<AdminTabLoads>& adminTabLoads()
{
    // An empty list is a valid choice: tab 0 loads only on ticks, tabs 4 and 5 only when chosen.
    static const std::vector<AdminTabLoads> table = {
        {0, {}, {&PelkoAppState::_loadAdminTickets}},
        {1,
         {&PelkoAppState::_loadAdminCards, &PelkoAppState::_loadFixedCards},
         {&PelkoAppState::_loadAdminCards, &PelkoAppState::_loadFixedCards}},
        {2, {&PelkoAppState::_loadAdminUsers}, {&PelkoAppState::_loadAdminUsers}},
        {3, {&PelkoAppState::_loadOperations}, {&PelkoAppState::_loadOperations}},
        {4, {&PelkoAppState::_loadCustomTextsAdmin}, {}},
        {5, {&PelkoAppState::_loadAdminMembershipPlans}, {}},
    };
    return table;
}

} // namespace

QCoro::Task<> PelkoAppState::_runAdminTabLoads(int tab, AdminLoadMoment moment)
{
    for (const AdminTabLoads& entry : adminTabLoads()) {
        if (entry.tab != tab)
            continue;
        const auto& loads = moment == AdminLoadMoment::TabChosen ? entry.whenChosen : entry.eachTick;
        // Loads run one after another, each starting once the one before has finished. The table
        // is static, so these references survive the suspensions.
        for (Load load : loads)
            co_await (this->*load)();
    }
}
