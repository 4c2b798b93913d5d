/*
 * Lists the membership plans held in the console state and lets them be added, edited and deleted
 * through the store. One dialog serves adding and editing: its start values come from the plan, or
 * from the defaults if there is none, and pressing save turns the inputs back into a plan object.
 * Saving and deleting both end in reloadPlans, which renews the console's rows and then the
 * store's own plans. Requests can outlast the dialog and the page, so the coroutines hold guarded
 * pointers and test them after waiting.
 */
#include "admin/ui/MembershipPlansAdminPage.h"

#include "admin/AdminRows.h"
#include "admin/MembershipPlanForm.h"
#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "admin/ui/ConsoleState.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "shell/BuildingBlocks.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/KeyedSection.h"
#include "shell/LabelledField.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Switch.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
// Reads 1999 as 19.99; the division is done in double, so the cents are kept. A missing price, or
// one that is not a JSON number, counts as 0.
double centsAsYuan(const Json& plan) {
    auto it = plan.find("price_cents");
    return it != plan.end() && it->is_number() ? it->get<double>() / 100 : 0;
}
} // namespace

// Gives the values in the form the editor's fields take them. Without a plan the defaults of
// MembershipPlanInputs stand. With one, an absent name or description becomes empty and absent
// days become 30, so the days field has a value even for a permanent plan that carries none.
MembershipPlanInputs membershipPlanStartValues(const std::optional<Json>& plan) {
    MembershipPlanInputs inputs;
    if (!plan) return inputs;
    inputs.name = jsonTextOrAbsent(*plan, "name").value_or(QString());
    inputs.permanent = isTrueOrOne(*plan, "permanent");
    inputs.days = jsonTextOrAbsent(*plan, "duration_days").value_or(QStringLiteral("30"));
    // The form takes yuan while the plan stores cents: 2990 cents go to the formatter as 29.9.
    inputs.price = PelkoAppState::_money(centsAsYuan(*plan));
    inputs.description = jsonTextOrAbsent(*plan, "description").value_or(QString());
    inputs.published = isTrueOrOne(*plan, "published");
    return inputs;
}

MembershipPlansAdminPage::MembershipPlansAdminPage(PelkoAppState& app, ConsoleController& console)
    : ScrollingPage(app), _console(console), _consoleState(app.consoleState()) {
    addPageHeading(column(), QStringLiteral("ADMIN / MEMBERSHIP PLANS"), QStringLiteral("钻石会员规格"),
                   QStringLiteral("可自由新增、编辑、下架或删除会员购买卡片。价格以元填写，服务端会固定为订单"
                                  "金额并在支付回调中逐分校验。"));
    auto* actions = new QWidget();
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(10);
    QPushButton* refreshButton = iconButton(Icons::refresh, QStringLiteral("刷新规格"));
    QPushButton* addButton = iconButton(Icons::add, QStringLiteral("新增会员规格"), "filled");
    actionRow->addWidget(refreshButton);
    actionRow->addWidget(addButton);
    actionRow->addStretch();
    connect(refreshButton, &QPushButton::clicked, this,
            [this] { launch(_console._loadAdminMembershipPlans(), "membership plan load"); });
    connect(addButton, &QPushButton::clicked, this,
            [this] { launch(_editMembershipPlan(), "membership plan editor"); });
    column()->addWidget(actions);
    _rows = new KeyedSection();
    column()->addWidget(_rows);
}

void MembershipPlansAdminPage::refresh() {
    // The dump of each plan makes any changed field redraw the rows, while a reload with equal
    // data leaves them alone. The flag matters when there are no plans: the key is empty before
    // the load and "loaded" with a newline after it, and the two cases show different
    // placeholders.
    QByteArray key = _consoleState.adminPlansLoaded ? "loaded\n" : "";
    for (const Json& plan : std::as_const(_consoleState.adminPlans))
        key += QByteArray::fromStdString(plan.dump()) + '\n';
    _rows->draw(key, [this](QVBoxLayout* into) {
        if (!_consoleState.adminPlansLoaded) {
            into->addWidget(new Empty(Icons::diamond, QStringLiteral("尚未读取会员规格"),
                                      QStringLiteral("点击“刷新规格”加载云端设置。")));
        } else if (_consoleState.adminPlans.isEmpty()) {
            into->addWidget(new Empty(Icons::diamond, QStringLiteral("暂无会员规格"),
                                      QStringLiteral("新增一个规格后会自动显示在公开端。")));
        } else {
            for (const Json& plan : std::as_const(_consoleState.adminPlans))
                into->addWidget(planRow(plan));
        }
    });
}

// The permanent flag decides first, and duration_days is read only without it. A plan of 30 days
// at 2990 cents is titled with its name, 30 天 and the formatted 29.9 after the ¥ sign.
QWidget* MembershipPlansAdminPage::planRow(const Json& plan) {
    const bool published = isTrueOrOne(plan, "published");
    const QString duration = isTrueOrOne(plan, "permanent")
                                 ? QStringLiteral("永久有效")
                                 : textOf(plan, "duration_days") + QStringLiteral(" 天");
    const QString title = textOf(plan, "name") + QStringLiteral(" · ") + duration + QStringLiteral(" · ¥") +
                          PelkoAppState::_money(centsAsYuan(plan));
    QString subtitle = jsonTextOrAbsent(plan, "description").value_or(QString());
    // Unpublished plans stay in this list, marked by the suffix and a dimmer icon, so that they
    // can be edited and published again.
    if (!published) subtitle += QStringLiteral(" · 已下架");
    auto* row =
        new AdminRow(Icons::diamond, published ? AdminColors::amber : Theme::color(0xFFFFFFFF, 0.38).rgba(),
                     title, subtitle);
    QPushButton* edit = iconButton(Icons::edit, QStringLiteral("编辑"));
    // Both handlers hold their own copy of the plan, so a reload that replaces the list does not
    // pull it away from an open editor or question.
    connect(edit, &QPushButton::clicked, this,
            [this, plan] { launch(_editMembershipPlan(plan), "membership plan editor"); });
    row->addControl(edit);
    QPushButton* remove = deleteButton(QStringLiteral("删除会员规格"));
    connect(remove, &QPushButton::clicked, this, [this, plan, remove] {
        launchFrom(remove, _deleteMembershipPlan(plan), "membership plan deletion");
    });
    row->addControl(remove);
    return row;
}

// Builds the dialog from the start values and then waits on exec. Nothing is saved after that
// wait: the save button does it while the dialog is open. A failed save therefore leaves the
// dialog with its inputs for another try, and cancelling simply ends the coroutine.
QCoro::Task<> MembershipPlansAdminPage::_editMembershipPlan(std::optional<Json> plan) {
    const MembershipPlanInputs start = membershipPlanStartValues(plan);
    auto* editor = new OverlayDialog(_app.navigatorKey);
    editor->setObjectName(QStringLiteral("membershipPlanEditor"));
    editor->setTitle(plan ? QStringLiteral("编辑会员规格") : QStringLiteral("新增会员规格"));
    QWidget* panel = editor->panel();

    auto* name = new QLineEdit(start.name, panel);
    name->setObjectName(QStringLiteral("planName"));
    auto* permanent = new Switch(panel);
    permanent->setObjectName(QStringLiteral("planPermanent"));
    permanent->setChecked(start.permanent);
    auto* days = new QLineEdit(start.days, panel);
    days->setObjectName(QStringLiteral("planDays"));
    days->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* price = new QLineEdit(start.price, panel);
    price->setObjectName(QStringLiteral("planPrice"));
    price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* description = new QPlainTextEdit(start.description, panel);
    description->setObjectName(QStringLiteral("planDescription"));
    // Leaves room for two lines plus a fixed margin: a line spacing of 16 gives 2 * 16 + 28 = 60
    // pixels.
    description->setFixedHeight(2 * description->fontMetrics().lineSpacing() + 28);
    auto* published = new Switch(panel);
    published->setObjectName(QStringLiteral("planPublished"));
    published->setChecked(start.published);

    QVBoxLayout* form = editor->content();
    form->addWidget(new LabelledField(QStringLiteral("规格名称，例如 月卡 / 年卡"), name));
    form->addWidget(labelledSwitch(QStringLiteral("永久有效"), permanent));
    // Hidden, not cleared, while the plan is permanent: switching back shows the days typed.
    QWidget* daysField = new LabelledField(QStringLiteral("有效期（天）"), days);
    // Set by hand, because the switch got its start value before toggled is connected below, so no
    // signal does it.
    daysField->setVisible(!start.permanent);
    form->addWidget(daysField);
    form->addWidget(new LabelledField(QStringLiteral("价格（元）"), price));
    form->addWidget(new LabelledField(QStringLiteral("卡片说明"), description));
    form->addWidget(labelledSwitch(QStringLiteral("在公开端显示"), published));
    connect(permanent, &Switch::toggled, editor, [editor, daysField](bool on) {
        daysField->setVisible(!on);
        // The layout has to take in the shown or hidden field first, or the panel would be fitted
        // to its old contents.
        editor->panel()->layout()->activate();
        editor->open(); // fits and re-centres the panel for its new height
    });

    editor->addCancelButton();
    auto* save = new QPushButton(QStringLiteral("保存规格"), panel);
    Theme::setVariant(save, "filled");
    editor->buttons()->addWidget(save);
    // The lambda copies the widget pointers and the plan, so it does not lean on the coroutine's
    // frame, and it reads the fields at the click. The editor as context object ends the
    // connection with the dialog.
    connect(save, &QPushButton::clicked, editor, [=, this] {
        MembershipPlanInputs inputs;
        inputs.name = name->text();
        inputs.permanent = permanent->isChecked();
        inputs.days = days->text();
        inputs.price = price->text();
        inputs.description = description->toPlainText();
        inputs.published = published->isChecked();
        launchFrom(save,
                   savePlan(editor, membershipPlanObject(plan, inputs, _consoleState.adminPlans.size())),
                   "membership plan save");
    });
    co_await editor->exec();
}

// Takes a guarded pointer because the dialog may be closed during the request. The save still
// counts then, so only done is skipped and the list is reloaded all the same.
QCoro::Task<> MembershipPlansAdminPage::savePlan(QPointer<OverlayDialog> editor, Json plan) {
    QPointer<MembershipPlansAdminPage> self(this);
    try {
        co_await store().saveMembershipPlan(std::move(plan));
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("保存会员规格失败：") + textForm(e));
        co_return;
    }
    // The dialog closes only after the store call succeeded, and before the reload, so it does not
    // stay open during the follow-up requests. This comes ahead of the page check because the
    // dialog is guarded on its own.
    if (editor) editor->done(1);
    if (!self) co_return;
    co_await reloadPlans(); // the list shows the saved plan; no message
}

// Asks for confirmation and then sends only the plan's id. The name in the question comes from the
// copy held in this frame, so it is that of the row that was clicked.
QCoro::Task<> MembershipPlansAdminPage::_deleteMembershipPlan(Json plan) {
    QPointer<MembershipPlansAdminPage> self(this);
    const bool confirmed = co_await _app._confirm(
        QStringLiteral("删除会员规格？"), QStringLiteral("删除后公开端将不再显示“") + textOf(plan, "name") +
                                              QStringLiteral("”。有待支付订单的规格不能删除。"));
    // The page may be deleted while the question is open, so a yes alone is not enough to go on to
    // store().
    if (!confirmed || !self) co_return;
    try {
        co_await store().deleteMembershipPlan(textOf(plan, "id"));
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("删除会员规格失败：") + textForm(e));
        co_return;
    }
    if (!self) co_return;
    co_await reloadPlans(); // the list shows the plan gone; no message
}

// Renews two lists in turn: the rows in the console state that this page draws, then the plans the
// store keeps for itself. The first load catches its own failures, so the second is requested even
// when the first brought nothing, provided the page still exists.
QCoro::Task<> MembershipPlansAdminPage::reloadPlans() {
    QPointer<MembershipPlansAdminPage> self(this);
    co_await _console._loadAdminMembershipPlans(); // reports its own failure
    if (self) co_await store()._followUp(store().loadMembershipPlans(), FollowUpMessages::membershipPlans);
}
