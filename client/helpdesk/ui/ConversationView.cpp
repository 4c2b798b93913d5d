/*
 * Stacks a label and a list of panels in one column that scrolls vertically. Adding them to the
 * layout makes them children of the content widget, so callers may create them without a parent.
 */
#include "helpdesk/ui/ConversationView.h"

#include "shell/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

ConversationView::ConversationView(QLabel* firstLine, const QList<QWidget*>& panels, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("conversation"));
    // The content follows the viewport's width; with no horizontal scroll bar, anything wider
    // would be out of reach.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 10, 0); // room for the scroll bar
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop);
    firstLine->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    column->addWidget(firstLine);
    for (QWidget* panel : panels)
        column->addWidget(panel);
    setWidget(content);
}
