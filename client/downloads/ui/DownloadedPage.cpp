/*
 * Shows the store's downloaded items as keyed rows, or a placeholder when there are none.
 * refresh() derives one key per item and lets the row list build what is needed. A row's delete
 * button opens a confirmation dialog, whose confirm button starts the deletion as a task of its
 * own, apart from the coroutine that waits for the dialog to close.
 */
#include "downloads/ui/DownloadedPage.h"

#include "core/Async.h"
#include "core/Store.h"
#include "downloads/ui/DownloadedRow.h"
#include "downloads/ui/PageIntro.h"
#include "shell/BuildingBlocks.h"
#include "shell/Icons.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Everything a row shows or acts on: a change of any of it makes a new row.
QString rowKey(const DownloadedItem& item) {
    // The null character keeps neighbouring fields apart: "ab" with "c" and "a" with "bc" would
    // otherwise give the same key.
    return QStringList{item.pack.id, item.pack.game, item.pack.title, item.exportPath, item.cachePath}.join(
        QChar(0));
}

// The item is taken by value because the coroutine outlives the click that started it. The
// QPointers turn null if the dialog or button is destroyed while the deletion is awaited.
QCoro::Task<> deleteAndClose(Store* store, DownloadedItem item, QPointer<OverlayDialog> dialog,
                             QPointer<QPushButton> confirm) {
    try {
        co_await store->deleteDownloaded(item);
        if (dialog) dialog->done(1);
    } catch (const std::exception&) {
        // Nothing is shown: the dialog stays open and the item stays in the library.
        if (confirm) confirm->setEnabled(true);
        // Passed on so that whoever launched this task still learns of the failure.
        throw;
    }
}

} // namespace

DownloadedPage::DownloadedPage(PelkoAppState& app)
    : ScrollingPage(app), _intro(new PageIntro(QStringLiteral("LOCAL DOWNLOADS"))),
      _empty(new Empty(Icons::folder, QStringLiteral("还没有已下载资源"),
                       QStringLiteral("下载完成后会显示在这里。"))),
      _rows(new KeyedRows<QString>(12)) {
    setObjectName(QStringLiteral("downloadedPage"));
    column()->addWidget(_intro);
    column()->addWidget(_empty);
    column()->addWidget(_rows);
}

void DownloadedPage::refresh() {
    _intro->setTexts(_app.t(QStringLiteral("downloaded.title")),
                     _app.t(QStringLiteral("downloaded.description")));
    const QList<DownloadedItem> items = store().downloaded;
    _empty->setVisible(items.isEmpty());
    _rows->setVisible(!items.isEmpty());

    QList<QString> keys;
    for (const DownloadedItem& item : items)
        keys << rowKey(item);
    // Keys stand in the order of the items, so index i finds the item for its key. The factory
    // borrows the local list and must run before refresh() returns; the button callbacks live
    // longer and therefore hold their own copy of the item.
    _rows->sync(keys, [this, &items](int i) {
        const DownloadedItem item = items[i];
        return new DownloadedRow(
            item, [this, item] { store().openDownloaded(item); },
            [this, item] { launch(_confirmDeleteDownload(item), "delete confirmation"); }, _rows);
    });
}

QCoro::Task<> DownloadedPage::_confirmDeleteDownload(DownloadedItem item) {
    auto* dialog = new OverlayDialog(_app.navigatorKey);
    dialog->setObjectName(QStringLiteral("confirmDeleteDownload"));
    dialog->setTitle(QStringLiteral("删除本地资源？"));
    dialog->addMessage(QStringLiteral("将删除已解压资源及下载缓存：\n") + item.exportPath);
    dialog->addCancelButton();
    QPushButton* confirm =
        dialog->addButton(QStringLiteral("确认删除"), "tonal", QStringLiteral("confirmDeleteButton"));
    Store* store = _app.store;
    // The dialog is the connection's context, so the handler goes away with it. It captures the
    // store rather than the page and so does not depend on the page still existing.
    connect(confirm, &QPushButton::clicked, dialog, [store, item, dialog, confirm] {
        confirm->setEnabled(false); // one deletion at a time
        launch(deleteAndClose(store, item, dialog, confirm), "deleting a download");
    });
    co_await dialog->exec();
}
