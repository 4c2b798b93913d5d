#include "platform/ui/Pickers.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace {
QCoro::Task<QStringList> runDialog(QWidget* parent, QString title, QFileDialog::FileMode mode, QString filter)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted)
        co_return QStringList();
    co_return dialog->selectedFiles();
}
} // namespace

QCoro::Task<std::optional<QString>> Pickers::pickFolder(QWidget* parent, QString title)
{
    const QStringList chosen = co_await runDialog(parent, title, QFileDialog::Directory, {});
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.first());
}

QCoro::Task<std::optional<QString>> Pickers::pickImageFile(QWidget* parent)
{
    const QStringList chosen = co_await runDialog(parent, {}, QFileDialog::ExistingFile,
                                                  QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.first());
}

QCoro::Task<QStringList> Pickers::pickFiles(QWidget* parent)
{
    co_return co_await runDialog(parent, {}, QFileDialog::ExistingFiles, {});
}
