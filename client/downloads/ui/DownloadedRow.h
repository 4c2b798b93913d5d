#pragma once

#include "core/Records.h"

#include <QFrame>
#include <functional>

// One item of the downloaded library: box icon, title line, export path and the
// "打开" and "删除" buttons.
class DownloadedRow : public QFrame {
  public:
    DownloadedRow(const DownloadedItem& item, std::function<void()> onOpen, std::function<void()> onDelete,
                  QWidget* parent = nullptr);
};
