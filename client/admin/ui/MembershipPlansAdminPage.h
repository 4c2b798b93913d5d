#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>

struct MembershipPlanInputs;
class ConsoleController;
class ConsoleState;
class OverlayDialog;
class KeyedSection;

// Console tab 5: every membership plan the gateway knows, published or withdrawn, with the
// editor that creates and changes them and their deletion. Prices are typed in yuan.
class MembershipPlansAdminPage : public ScrollingPage {
  public:
    MembershipPlansAdminPage(PelkoAppState& app, ConsoleController& console);
    void refresh() override;

    // Opens the editor: without a plan for a new one, with a plan to change that one.
    QCoro::Task<> _editMembershipPlan(std::optional<Json> plan = std::nullopt);
    QCoro::Task<> _deleteMembershipPlan(Json plan);

  private:
    QWidget* planRow(const Json& plan);
    QCoro::Task<> savePlan(QPointer<OverlayDialog> editor, Json plan);
    // The admin rows and the public list, so the membership page and the grant menu follow.
    QCoro::Task<> reloadPlans();

    ConsoleController& _console;
    ConsoleState& _consoleState;
    KeyedSection* _rows;
};

// The editor's inputs for a plan being edited, or for a new plan.
MembershipPlanInputs membershipPlanStartValues(const std::optional<Json>& plan);
