#pragma once

#include "core/OrderedJson.h"

#include <QFrame>
#include <functional>

// One membership plan on sale: name and duration, price, description and the checkout button.
// Permanent plans have an amber border, others a faint one.
class MembershipPlanCard : public QFrame {
  public:
    MembershipPlanCard(const Json& plan, std::function<void()> onCheckout, QWidget* parent = nullptr);
};
