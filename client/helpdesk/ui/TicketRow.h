#pragma once

#include "core/OrderedJson.h"

#include <QFrame>
#include <functional>

// One of the user's tickets in the help page's list: the envelope, subject, number and
// description, the state tag and a delete button. Pressing the row opens it.
class TicketRow : public QFrame {
    Q_OBJECT

  public:
    TicketRow(const Json& ticket, std::function<void()> onOpen, std::function<void()> onDelete,
              QWidget* parent = nullptr);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void()> _onOpen;
};
