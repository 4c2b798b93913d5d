#pragma once

#include <QList>
#include <QScrollArea>

class QLabel;

// A ticket's conversation as the dialogs show it: a muted first line (the ticket number or
// the user), then the message panels in order, scrolling when they need more room.
class ConversationView : public QScrollArea {
  public:
    ConversationView(QLabel* firstLine, const QList<QWidget*>& panels, QWidget* parent = nullptr);
};
