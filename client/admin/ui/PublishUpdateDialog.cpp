/*
 * Builds the overlay form in which an administrator announces a client update, and sends what was
 * entered through the Store. _publishUpdateDialog lays out the fields and then waits for the
 * dialog to close, while a press on the publish button starts publish as a coroutine of its own. A
 * success closes the dialog and shows a message; a failure shows only the message, so the entered
 * texts stay in place for another try.
 */
#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/LabelledField.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {
// Each press publishes on its own: a second press while the first is under way sends again,
// and whichever succeeds first closes the dialog.
QCoro::Task<> publish(QPointer<PelkoAppState> app, QPointer<OverlayDialog> dialog, QString version,
                      QString releaseUrl, QString notes) {
    try {
        co_await app->store->publishUpdate(version, releaseUrl, notes);
    } catch (const std::exception& e) {
        // The shell may have gone while the request was under way, so the pointer is tested again
        // before use.
        if (app) app->showSnackBar(QStringLiteral("发布失败：") + textForm(e));
        co_return;
    }
    // The dialog can be cancelled during the request, which does not stop the publishing; the
    // success message is then still shown.
    if (dialog) dialog->done(1);
    if (app) app->showSnackBar(QStringLiteral("更新提示已发布。"));
}
} // namespace

QCoro::Task<> ConsoleController::_publishUpdateDialog() {
    auto* dialog = new OverlayDialog(_app.navigatorKey, 420);
    dialog->setObjectName(QStringLiteral("publishUpdateDialog"));
    dialog->setTitle(QStringLiteral("发布客户端更新提示"));
    QWidget* panel = dialog->panel();
    auto* version = new QLineEdit(QStringLiteral("0.10.0"), panel);
    version->setObjectName(QStringLiteral("updateVersion"));
    auto* releaseUrl = new QLineEdit(panel);
    releaseUrl->setObjectName(QStringLiteral("updateReleaseUrl"));
    auto* notes = new QPlainTextEdit(panel);
    notes->setObjectName(QStringLiteral("updateNotes"));
    // Room for three lines of text plus 28 pixels: a line spacing of 16 gives 76.
    notes->setFixedHeight(3 * notes->fontMetrics().lineSpacing() + 28);
    dialog->content()->addWidget(new LabelledField(QStringLiteral("版本号，例如 0.10.0"), version));
    dialog->content()->addWidget(new LabelledField(QStringLiteral("公开下载链接（HTTPS）"), releaseUrl));
    dialog->content()->addWidget(new LabelledField(QStringLiteral("更新说明"), notes));

    dialog->addCancelButton();
    auto* publishButton = new QPushButton(QStringLiteral("发布"), panel);
    publishButton->setObjectName(QStringLiteral("publishButton"));
    Theme::setVariant(publishButton, "filled");
    dialog->buttons()->addWidget(publishButton);
    // With the dialog as context object the connection ends with it, so the captured field
    // pointers are not read after it is gone. The texts are read at the press, and later edits do
    // not alter a request already started.
    QObject::connect(publishButton, &QPushButton::clicked, dialog,
                     [app = &_app, dialog, version, releaseUrl, notes] {
                         launch(publish(app, dialog, version->text().trimmed(), releaseUrl->text().trimmed(),
                                        notes->toPlainText().trimmed()),
                                "update publishing");
                     });
    co_await dialog->exec();
}
