/*
 * Builds one form that serves both sign-in and the creation of the administrator account, with the
 * bootstrap flag choosing between them. The constructor creates the widgets without their
 * mode-dependent texts, and refresh fills these in from the flag. Submitting checks the fields,
 * awaits the store's adminLogin, tells the shell, and then loads the catalog again. A failed check
 * or login ends in a snack bar and leaves the typed texts in place.
 */
#include "admin/ui/AdminLoginPage.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/BuildingBlocks.h"
#include "shell/Icons.h"
#include "shell/LabelledField.h"
#include "shell/PelkoAppState.h"
#include "shell/StackBelowWidth.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>

AdminLoginPage::AdminLoginPage(PelkoAppState& app) : ScrollingPage(app) {
    setObjectName(QStringLiteral("adminLoginPage"));
    column()->addWidget(new Label(QStringLiteral("ADMINISTRATOR AUTHENTICATION")));
    _title = new QLabel();
    _title->setStyleSheet(
        QStringLiteral("font-size: 30px; font-weight: 900;")); // the application sheet outranks setFont
    column()->addWidget(_title);
    _description = new QLabel();
    _description->setWordWrap(true);
    _description->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    column()->addWidget(_description);

    auto* form = new QWidget();
    form->setMaximumWidth(420);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 8, 0, 0);
    fields->setSpacing(12);
    _account = new LabelledLineEdit(QStringLiteral("管理员账号（3–32 位英文、数字或下划线）"),
                                    consoleTextField, form);
    _password = new LabelledLineEdit(QStringLiteral("管理员密码（至少 8 位）"), consoleTextField, form);
    _confirmation = new LabelledLineEdit(QStringLiteral("确认管理员密码"), consoleTextField, form);
    for (LabelledLineEdit* field : {_account, _password, _confirmation})
        fields->addWidget(field);
    // Both secrets are masked, so a typing slip is found by comparing the two fields, not by
    // reading them.
    for (LabelledLineEdit* secret : {_password, _confirmation})
        secret->edit()->setEchoMode(QLineEdit::Password);

    auto* buttonRow = new QWidget(form);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    _modeSwitch = new QPushButton();
    _modeSwitch->setObjectName(QStringLiteral("modeSwitch"));
    Theme::setVariant(_modeSwitch, "flat");
    _submitButton = new QPushButton();
    _submitButton->setObjectName(QStringLiteral("adminLoginButton"));
    Theme::setVariant(_submitButton, "filled");
    buttons->addWidget(_modeSwitch);
    buttons->addWidget(_submitButton);
    buttons->addStretch();
    stackBelowWidth(buttonRow, buttons);
    fields->addWidget(buttonRow);
    column()->addWidget(form);

    connect(_modeSwitch, &QPushButton::clicked, this, [this] { switchMode(); });
    // A click handler cannot await, so the task is handed to launch with a name for the operation.
    connect(_submitButton, &QPushButton::clicked, this,
            [this] { launch(_submit(), "administrator sign-in"); });
    // Return goes through the button's click, so keyboard and mouse share one submit path.
    connect(_password->edit(), &QLineEdit::returnPressed, _submitButton, &QPushButton::click);
    // Must come after all widgets exist, since refresh writes to them through the member pointers.
    refresh();
}

void AdminLoginPage::refresh() {
    _title->setText(bootstrap ? QStringLiteral("初始化管理员账号") : QStringLiteral("管理员登录"));
    _description->setText(bootstrap
                              ? QStringLiteral("仅首次使用时创建管理员账号。创建后旧版内置令牌会自动失效。")
                              : QStringLiteral("后台操作需要管理员账号登录。关闭程序后会自动退出后台会话。"));
    // The field is hidden but not cleared, and _submit ignores its content outside bootstrap mode.
    _confirmation->setVisible(bootstrap);
    _modeSwitch->setText(bootstrap ? QStringLiteral("返回管理员登录")
                                   : QStringLiteral("首次使用？初始化管理员"));
    _submitButton->setText(Icons::admin + QLatin1Char(' ') +
                           (bootstrap ? QStringLiteral("创建并登录") : QStringLiteral("登录后台")));
}

void AdminLoginPage::switchMode() {
    bootstrap = !bootstrap;
    refresh();
}

QCoro::Task<> AdminLoginPage::_submit() {
    // Fixes the mode for the whole attempt: the flag may be flipped while the login is awaited,
    // and the messages must still match what was sent.
    const bool creating = bootstrap;
    const QString account = _account->text().trimmed();
    // Unlike the account, the password is not trimmed, because spaces may belong to it.
    const QString password = _password->text();
    // The confirmation counts only when creating: signing in with 8 characters passes whatever the
    // hidden field holds, while 7 characters stop here in either mode.
    if (account.isEmpty() || password.size() < 8 || (creating && password != _confirmation->text())) {
        _app.showSnackBar(QStringLiteral("请填写合规账号、至少 8 位密码，并确认两次密码一致。"));
        co_return;
    }
    try {
        co_await store().adminLogin(account, password, creating);
    } catch (const std::exception& e) {
        _app.showSnackBar((creating ? QStringLiteral("初始化失败：") : QStringLiteral("管理员登录失败：")) +
                          textForm(e));
        co_return;
    }
    // The login has succeeded here, so the shell is told before the catalog is loaded. That load
    // stands outside the try block, so an exception from it is not reported as a failed sign-in.
    _app.setState();
    _app.showSnackBar(creating ? QStringLiteral("管理员账号已创建并登录。")
                               : QStringLiteral("管理员登录成功。"));
    // Signed in, the console may read the whole catalog, withdrawn packs included.
    co_await store().loadCloudCatalog();
}
