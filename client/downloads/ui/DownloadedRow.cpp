/*
 * Builds one library row: an icon, then a body holding the text column and the two buttons. The
 * item is read during construction and not kept, so a row cannot be updated and a changed item
 * needs a new one. Clicks are handed to the two callbacks, which carry whatever they need to know
 * about the item.
 */
#include "downloads/ui/DownloadedRow.h"

#include "downloads/ui/TextStyle.h"
#include "shell/Icons.h"
#include "shell/StackBelowWidth.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The parent owns the button. The object name identifies it to style sheets and to lookups by
// name, apart from the shown text.
QPushButton* tonalButton(const QString& icon, const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(icon + QLatin1Char(' ') + text, parent);
    button->setObjectName(name);
    Theme::setVariant(button, "tonal");
    return button;
}
} // namespace

DownloadedRow::DownloadedRow(const DownloadedItem& item, std::function<void()> onOpen,
                             std::function<void()> onDelete, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("downloadedRow"));
    // The selector must match the object name set above. It limits the background and the rounded
    // corners to this frame, so the child widgets do not take them on.
    setStyleSheet(QStringLiteral("QFrame#downloadedRow { background: %1; border-radius: 18px; }")
                      .arg(Theme::css(Theme::surface)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(16);

    auto* icon = new QLabel(Icons::box, this);
    icon->setFixedWidth(34);
    icon->setAlignment(Qt::AlignCenter);
    setTextStyle(icon, 26, 700, Theme::color(Theme::accent));
    row->addWidget(icon);

    // Created without a parent; the body layout takes ownership when the column is added to it.
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* title = new QLabel(item.pack.game + QStringLiteral(" · ") + item.pack.title, this);
    title->setWordWrap(true);
    setTextStyle(title, 15, 700, Qt::white);
    auto* path = new QLabel(item.exportPath, this);
    path->setObjectName(QStringLiteral("exportPath"));
    path->setWordWrap(true);
    // Lets the user mark the path with the mouse and copy it.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextStyle(path, 12, 400, Theme::color(0xFFFFFFFF, 0.54));
    column->addWidget(title);
    column->addWidget(path);

    auto* open = tonalButton(Icons::open, QStringLiteral("打开"), QStringLiteral("openButton"), this);
    auto* remove = tonalButton(Icons::remove, QStringLiteral("删除"), QStringLiteral("deleteButton"), this);
    connect(open, &QPushButton::clicked, this, [onOpen] { onOpen(); });
    connect(remove, &QPushButton::clicked, this, [onDelete] { onDelete(); });
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(open);
    buttons->addWidget(remove);
    // Takes up the spare width, so the buttons keep their size and stay together at the left when
    // the group is wider than they are.
    buttons->addStretch();
    // A plain QBoxLayout, because its direction can be changed later, which a QHBoxLayout is not
    // meant for.
    auto* body = new QBoxLayout(QBoxLayout::LeftToRight);
    body->setSpacing(12);
    body->addLayout(column, 1);
    body->addLayout(buttons);
    row->addLayout(body, 1);
    stackBelowWidth(this, body, 460); // the buttons under the path on narrow windows
}
