#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>

class QLabel;

// "钻石会员": what the membership gives and the plans on sale.
class MembershipPage : public ScrollingPage {
  public:
    explicit MembershipPage(PelkoAppState& app);
    void refresh() override;

    // The checkout of one plan; the sign-in dialog instead when signed out.
    QCoro::Task<> _memberCheckout(Json plan);

  private:
    void rebuildPlans();

    QLabel* _title;
    QLabel* _description;
    QVBoxLayout* _plans;
    QString _shownPlans; // what the plan cards were last built from
};
