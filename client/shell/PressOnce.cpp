#include "shell/PressOnce.h"

#include "core/Async.h"

#include <QPointer>
#include <QWidget>

namespace {
QCoro::Task<> whileDisabled(QPointer<QWidget> button, QCoro::Task<> action) {
    // Enabled again on every way out, failures included; a button that went with its page stays gone.
    struct EnableAtEnd {
        QPointer<QWidget> button;
        ~EnableAtEnd() {
            if (button) button->setEnabled(true);
        }
    } enableAtEnd{button};
    co_await std::move(action);
}
} // namespace

void launchFrom(QWidget* button, QCoro::Task<> action, const char* what) {
    button->setEnabled(false);
    launch(whileDisabled(button, std::move(action)), what);
}
