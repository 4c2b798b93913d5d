/*
 * Shows what the membership gives and one checkout card for each plan in the store. The
 * constructor builds the fixed parts once, while refresh() fills in the translated texts and has
 * the plan area rebuilt when the plans differ from those last shown. A press on a card's button
 * starts the checkout coroutine, which opens either the sign-in or the checkout dialog.
 */
#include "pages/MembershipPage.h"

#include "core/Async.h"
#include "core/MembershipPlanFields.h"
#include "core/Store.h"
#include "pages/CheckoutDialog.h"
#include "pages/MembershipPlanCard.h"
#include "pages/PurchaseController.h"
#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

MembershipPage::MembershipPage(PelkoAppState& app, PurchaseController& purchases)
    : ScrollingPage(app), _purchases(purchases) {
    setObjectName(QStringLiteral("membershipPage"));
    auto* heading = new QVBoxLayout();
    heading->setSpacing(6);
    heading->addWidget(new Label(QStringLiteral("DIAMOND MEMBERSHIP / ALL ACCESS")));
    // Title and description stay empty until refresh() sets their translated texts.
    _title = new QLabel();
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setFont(Theme::font(30, 900));
    _description = new QLabel();
    _description->setWordWrap(true);
    _description->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.7)));
    heading->addWidget(_title);
    heading->addWidget(_description);
    column()->addLayout(heading);

    auto* benefits = new Panel();
    auto* benefitLines = new QVBoxLayout(benefits);
    benefitLines->setContentsMargins(22, 18, 22, 18);
    benefitLines->setSpacing(10);
    benefitLines->addWidget(new Benefit(Icons::infinity, QStringLiteral("全站资源免费下")));
    benefitLines->addWidget(new Benefit(Icons::update, QStringLiteral("更新内容持续解锁")));
    benefitLines->addWidget(new Benefit(Icons::premium, QStringLiteral("稀缺授权资源优先收录")));
    benefitLines->addWidget(new Benefit(Icons::supportAgent, QStringLiteral("下载记录可恢复")));
    column()->addWidget(benefits);

    // Holds one item at a time once filled: either the notice for an empty list or the widget with
    // the cards.
    _plans = new QVBoxLayout();
    column()->addLayout(_plans);
}

void MembershipPage::refresh() {
    _title->setText(_app.t(QStringLiteral("membership.title")));
    _description->setText(_app.t(QStringLiteral("membership.description")));
    rebuildPlans();
}

void MembershipPage::rebuildPlans() {
    const QList<Json>& plans = store().membershipPlans;
    QString shown;
    for (const Json& plan : plans)
        shown += QString::fromStdString(plan.dump()) + u'\n';
    // The joined dumps stand for the plans' whole content, so any changed field rebuilds the
    // cards. The count check matters on the first call with no plans: both strings are empty then,
    // but the notice has yet to be added.
    if (shown == _shownPlans && _plans->count() > 0) return;
    _shownPlans = shown;

    // A layout item does not own its widget, so both must be deleted.
    while (QLayoutItem* item = _plans->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (plans.isEmpty()) {
        _plans->addWidget(new Empty(Icons::diamond, QStringLiteral("暂未开放会员规格"),
                                    QStringLiteral("请稍后刷新或联系管理员。")));
        return;
    }
    auto* cards = new QWidget();
    cards->setObjectName(QStringLiteral("planCards"));
    auto* wrap = new FlowLayout(cards, 14, 14);
    QList<MembershipPlanCard*> planCards;
    int tallest = 0;
    for (const Json& plan : plans) {
        // The lambda copies the plan because it runs on a later click, when the loop's reference
        // may no longer be valid.
        auto* card = new MembershipPlanCard(
            plan, [this, plan] { launch(_memberCheckout(plan), "membership checkout"); });
        // The wrapped description's height at the card's own width, not at the width its hint guesses.
        const int height = card->hasHeightForWidth() ? card->heightForWidth(card->width()) : -1;
        // A card without a usable height for its width counts with its size hint. Heights of 190
        // and 230 make both cards 230 tall.
        tallest = qMax(tallest, height > 0 ? height : card->sizeHint().height());
        planCards.append(card);
        wrap->addWidget(card);
    }
    for (MembershipPlanCard* card : planCards)
        card->setFixedHeight(tallest); // one height for every card, so the rows line up
    _plans->addWidget(cards);
}

// The plan is taken by value because the coroutine can suspend, and a reference might not outlive
// the wait.
QCoro::Task<> MembershipPage::_memberCheckout(Json plan) {
    if (!store().signedIn()) {
        // The coroutine ends after the sign-in dialog whatever its outcome, so the checkout takes
        // another press.
        co_await _purchases._login();
        co_return;
    }
    auto* dialog = new CheckoutDialog(_app, _purchases, QStringLiteral("开通钻石会员"),
                                      {QStringLiteral("membership"), std::nullopt,
                                       MembershipPlanFields::id(plan), QStringLiteral("会员订单创建失败：")});
    dialog
        ->addLine(MembershipPlanFields::name(plan) + QStringLiteral(" · ") +
                      MembershipPlanFields::durationText(plan),
                  16, 800, 0xFFFFFFFF)
        ->setObjectName(QStringLiteral("checkoutItem"));
    dialog
        ->addLine(QStringLiteral("¥") + PelkoAppState::_money(MembershipPlanFields::priceYuan(plan)), 28, 900,
                  Theme::membership)
        ->setObjectName(QStringLiteral("checkoutPrice"));
    dialog->addLine(
        QStringLiteral(
            "开通后全站资源无需逐个购买，后续新增与更新的资源也可直接下载。支付完成必须经支付网关回调确认。"),
        12, 400, 0xFFFFFFFF, 0.6);
    co_await dialog->exec();
}
