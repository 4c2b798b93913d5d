#pragma once

#include "core/OrderedJson.h"

#include <QFrame>

// One message of a ticket's conversation: a rounded panel coloured by its author, with a
// heading, the text, the image (or "图片无法读取") and the time. The user's help page and the
// administrators' desk draw it alike and differ only in the two headings.
class TicketMessagePanel : public QFrame {
  public:
    struct Headings {
        QString admin;
        QString user;
    };

    TicketMessagePanel(const Json& message, const Headings& headings, QWidget* parent = nullptr);
};
