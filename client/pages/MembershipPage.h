#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>

class PurchaseController;
class QLabel;

// "钻石会员": what the membership gives and the plans on sale.
class MembershipPage : public ScrollingPage {
  public:
    MembershipPage(PelkoAppState& app, PurchaseController& purchases);
    void refresh() override;

    // The checkout of one plan; the sign-in dialog instead when signed out.
    QCoro::Task<> _memberCheckout(Json plan);

  private:
    void rebuildPlans();

    PurchaseController& _purchases;
    QLabel* _title;
    QLabel* _description;
    QVBoxLayout* _plans;
    QString _shownPlans; // what the plan cards were last built from
};
