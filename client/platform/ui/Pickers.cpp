#include "platform/ui/Pickers.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace {
// Waits for a dialog to end: with its result when it finishes, or as cancelled when it is
// destroyed first (its window went away). The coroutine resumes from the event loop, never
// inside the dialog's own signals, and the dialog is not deleted on close, so nothing can
// drop the resume.
class DialogEnd {
  public:
    explicit DialogEnd(QDialog* dialog) : _dialog(dialog) {}
    bool await_ready() const { return _dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        const auto ended = std::make_shared<bool>(false);
        const auto end = [this, waiting, ended](int result) {
            if (*ended) return;
            *ended = true;
            _result = result;
            QTimer::singleShot(0, qApp, [waiting] { waiting.resume(); });
        };
        QObject::connect(_dialog, &QDialog::finished, qApp, end);
        QObject::connect(_dialog, &QObject::destroyed, qApp, [end] { end(QDialog::Rejected); });
    }
    int await_resume() const { return _result; }

  private:
    QPointer<QDialog> _dialog;
    int _result = QDialog::Rejected;
};

QCoro::Task<QStringList> runDialog(QWidget* parent, QString title, QFileDialog::FileMode mode,
                                   QString filter) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setObjectName(QStringLiteral("filePicker"));
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!filter.isEmpty()) dialog->setNameFilter(filter);
    dialog->open();
    const int result = co_await DialogEnd(dialog);
    if (!dialog) co_return QStringList();
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    co_return chosen;
}
} // namespace

QCoro::Task<std::optional<QString>> Pickers::pickFolder(QWidget* parent, QString title) {
    const QStringList chosen = co_await runDialog(parent, title, QFileDialog::Directory, {});
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.first());
}

QCoro::Task<std::optional<QString>> Pickers::pickImageFile(QWidget* parent) {
    const QStringList chosen =
        co_await runDialog(parent, {}, QFileDialog::ExistingFile,
                           QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.first());
}

QCoro::Task<QStringList> Pickers::pickFiles(QWidget* parent) {
    co_return co_await runDialog(parent, {}, QFileDialog::ExistingFiles, {});
}
