#pragma once

#include "core/Records.h"
#include "shell/KeyedRows.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>

class Empty;
class PageIntro;

// The downloaded library (page "已下载资源"): one row per item, each opened in the file
// manager or deleted with its files after a confirmation.
class DownloadedPage : public ScrollingPage {
  public:
    explicit DownloadedPage(PelkoAppState& app);
    void refresh() override;

    // Asks before deleting; "确认删除" deletes and closes the dialog, a failed deletion
    // leaves it open and the item in place.
    QCoro::Task<> _confirmDeleteDownload(DownloadedItem item);

  private:
    PageIntro* _intro;
    Empty* _empty;
    KeyedRows<QString>* _rows;
};
