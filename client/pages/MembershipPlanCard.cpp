/*
 * Builds the card of a single plan and connects its button to the caller's callback. The plan is
 * read only during construction and not kept, so a changed plan needs a new card.
 */
#include "pages/MembershipPlanCard.h"

#include "core/MembershipPlanFields.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MembershipPlanCard::MembershipPlanCard(const Json& plan, std::function<void()> onCheckout, QWidget* parent)
    : QFrame(parent) {
    const bool permanent = MembershipPlanFields::permanent(plan);
    setObjectName(QStringLiteral("planCard"));
    // The border below is chosen from the local flag, not from this property.
    setProperty("permanent", permanent);
    // The side margins of 20 leave at most 240 for the texts, which is where the description
    // wraps.
    setFixedWidth(280);
    // The selector names the object because QLabel is a QFrame too: a plain QFrame rule would also
    // put the border and background on the labels inside. It must match the object name set above.
    setStyleSheet(
        QStringLiteral("QFrame#planCard { background: %1; border: %2px solid %3; border-radius: 20px; }")
            .arg(Theme::css(Theme::surface))
            .arg(permanent ? 2 : 1)
            .arg(permanent ? Theme::css(Theme::membership) : Theme::css(0xFFFFFFFF, 0.1)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);

    auto* title = new QLabel(MembershipPlanFields::name(plan) + QStringLiteral(" · ") +
                                 MembershipPlanFields::durationText(plan),
                             this);
    title->setObjectName(QStringLiteral("planTitle"));
    title->setFont(Theme::font(16, 800));
    title->setWordWrap(true);
    auto* price =
        new QLabel(QStringLiteral("¥") + PelkoAppState::_money(MembershipPlanFields::priceYuan(plan)), this);
    price->setObjectName(QStringLiteral("planPrice"));
    price->setFont(Theme::font(30, 900));
    price->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::membership)));
    auto* description = new QLabel(MembershipPlanFields::description(plan), this);
    description->setObjectName(QStringLiteral("planDescription"));
    description->setWordWrap(true);
    description->setFont(Theme::font(12));
    description->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    auto* checkout = new QPushButton(Icons::diamond + QStringLiteral("  开通钻石会员"), this);
    checkout->setObjectName(QStringLiteral("planCheckout"));
    Theme::setVariant(checkout, "filled");
    // The callback is called without a check, so it must not be empty.
    connect(checkout, &QPushButton::clicked, this, [onCheckout] { onCheckout(); });

    column->addWidget(title);
    column->addWidget(price);
    column->addWidget(description);
    // Takes up the spare height when a card is made taller than its content, which keeps the
    // button at the bottom edge.
    column->addStretch();
    column->addWidget(checkout);
}
