/*
 * Runs sign-in and registration in one dialog, with _registering as the switch between them.
 * setRegisterMode adapts the texts and the confirmation row to that flag, and submit reads it
 * again to check the inputs and start the request. The request is a free coroutine with its own
 * copies of the inputs, so it can finish after the dialog is gone. Its outcome is reported through
 * the app, and only success closes the dialog.
 */
#include "pages/SignInDialog.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/LabelledField.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

namespace {
// Sends the sign-in; the dialog may be closed or pressed again while it runs.
QCoro::Task<> signIn(PelkoAppState* app, QPointer<SignInDialog> dialog, QString name, QString password,
                     bool registering) {
    // Stays empty when the login succeeds, so one test after the try block separates the two
    // outcomes.
    std::optional<QString> failure;
    try {
        co_await app->store->login(name, password, registering);
    } catch (const std::exception& e) {
        failure = (registering ? QStringLiteral("注册失败：") : QStringLiteral("登录失败：")) + textForm(e);
    }
    if (failure) {
        app->showSnackBar(*failure); // the dialog stays open with its inputs
        co_return;
    }
    // The pointer is null if the dialog was destroyed during the request. A new account is still
    // announced then; a plain sign-in succeeds without a message.
    if (dialog) dialog->done(1);
    if (registering) app->showSnackBar(QStringLiteral("账号创建成功，已自动登录。"));
}
} // namespace

SignInDialog::SignInDialog(PelkoAppState& app) : OverlayDialog(app.navigatorKey, 440), _app(app) {
    setObjectName(QStringLiteral("signInDialog"));
    _intro = new QLabel(panel());
    _intro->setWordWrap(true);
    _intro->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.7)));
    content()->addWidget(_intro);

    const QString nameLabel = QStringLiteral("账号（3–32 位英文、数字或下划线）");
    auto* name = new LabelledLineEdit(nameLabel, accountDialogField, panel());
    auto* password = new LabelledLineEdit(QStringLiteral("密码（至少 6 位）"), accountDialogField, panel());
    auto* confirmation =
        new LabelledLineEdit(QStringLiteral("确认密码（至少 6 位）"), accountDialogField, panel());
    for (LabelledLineEdit* row : {name, password, confirmation})
        content()->addWidget(row);
    _name = name->edit();
    _name->setObjectName(QStringLiteral("signInName"));
    _name->setPlaceholderText(QStringLiteral("例如 qiro_user"));
    _password = password->edit();
    _password->setObjectName(QStringLiteral("signInPassword"));
    // The whole row is kept besides its edit, so that the label is hidden together with the input.
    _confirmationRow = confirmation;
    _confirmation = confirmation->edit();
    _confirmation->setObjectName(QStringLiteral("signInConfirmation"));
    for (QLineEdit* secret : {_password, _confirmation})
        secret->setEchoMode(QLineEdit::Password);

    auto* cancel = addCancelButton();
    cancel->setObjectName(QStringLiteral("signInCancel"));
    _switchMode = new QPushButton(panel());
    _switchMode->setObjectName(QStringLiteral("signInSwitch"));
    Theme::setVariant(_switchMode, "outlined");
    _submit = new QPushButton(panel());
    _submit->setObjectName(QStringLiteral("signInSubmit"));
    Theme::setVariant(_submit, "filled");
    buttons()->addWidget(_switchMode);
    buttons()->addWidget(_submit);

    // The flag is read at the moment of the click, so each press flips to the other mode.
    connect(_switchMode, &QPushButton::clicked, this, [this] { setRegisterMode(!_registering); });
    connect(_submit, &QPushButton::clicked, this, &SignInDialog::submit);
    // Must come after all widgets are built: it writes to the intro, the confirmation row and both
    // buttons, which have no text until then.
    setRegisterMode(false);
}

QCoro::Task<> SignInDialog::run() {
    open();
    _name->setFocus();
    co_await qCoro(this, &OverlayDialog::finished);
}

void SignInDialog::setRegisterMode(bool registering) {
    _registering = registering;
    setTitle(registering ? QStringLiteral("注册账号 QIRO PELKO") : QStringLiteral("登录 QIRO PELKO"));
    _intro->setText(registering
                        ? QStringLiteral("创建账号后会立即登录。账号仅支持 3–32 位英文、数字或下划线。")
                        : QStringLiteral("请输入已有账号和密码登录。没有账号？点击下方“注册账号”。"));
    _confirmationRow->setVisible(registering);
    _switchMode->setText(registering ? QStringLiteral("返回登录") : QStringLiteral("注册账号"));
    _submit->setText(registering ? QStringLiteral("注册并登录") : QStringLiteral("登录"));
    // This is false during construction, so the constructor's call only sets the texts and leaves
    // opening to run.
    if (isVisible()) {
        // The focus is noted before reopening and put back after, so that switching modes doesn't
        // move it.
        QWidget* focused = focusWidget();
        open(); // re-centre the panel for its new height
        if (focused) focused->setFocus();
    }
}

std::optional<QString> SignInDialog::inputProblem(const QString& name, const QString& password,
                                                  const QString& confirmation, bool registering) {
    // The pattern is built once and reused. Its anchors make it cover the whole name: "ab" is too
    // short, "abc" passes, and "a-bc" fails on the hyphen.
    static const QRegularExpression namePattern(QStringLiteral("^[a-zA-Z0-9_]{3,32}$"));
    if (!namePattern.match(name).hasMatch())
        return QStringLiteral("账号格式不正确：请使用 3–32 位英文、数字或下划线。");
    // The size counts UTF-16 units, so an emoji outside the basic plane counts as two.
    if (password.size() < 6) return QStringLiteral("密码至少需要 6 位。");
    // In sign-in mode the confirmation is ignored, so text left in the hidden row can't block a
    // sign-in.
    if (registering && password != confirmation) return QStringLiteral("两次输入的密码不一致。");
    return std::nullopt;
}

void SignInDialog::submit() {
    // The trimmed name is both checked and sent, so spaces around a pasted name do no harm.
    const QString name = _name->text().trimmed();
    // The password is sent exactly as typed: spaces are part of it.
    const QString password = _password->text();
    // A problem is reported and nothing is sent; the dialog and its inputs stay as they are.
    if (const auto problem = inputProblem(name, password, _confirmation->text(), _registering)) {
        _app.showSnackBar(*problem);
        return;
    }
    // The mode is passed as it is now, so switching modes while the request runs doesn't change
    // what it does or reports.
    launch(signIn(&_app, this, name, password, _registering), "sign-in");
}
