#pragma once

#include "core/OrderedJson.h"

#include <QFrame>
#include <functional>

// One entry of the account history: state icon, title, status and time, delete button.
class AccountHistoryRow : public QFrame {
  public:
    AccountHistoryRow(const Json& row, std::function<void()> onDelete, QWidget* parent = nullptr);
};
