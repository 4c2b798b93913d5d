/*
 * Draws one menu row by hand and routes the mouse and the keyboard into the button's clicked
 * signal, which runs the callback given at construction. The setters return early on an unchanged
 * value and otherwise ask for a repaint, so the owner can call them on every refresh at little
 * cost. Painting reads the stored state and changes none of it.
 */
#include "shell/SideNavEntry.h"

#include "shell/Icons.h"
#include "shell/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

SideNavEntry::SideNavEntry(Kind kind, const QString& icon, std::function<void()> onChosen, QWidget* parent)
    : QAbstractButton(parent), _kind(kind), _icon(icon) {
    setFixedHeight(44);
    setFocusPolicy(Qt::TabFocus); // a click chooses without leaving a focus ring behind
    connect(this, &QAbstractButton::clicked, this, [chosen = std::move(onChosen)] {
        if (chosen) chosen();
    });
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Hides the base class's setText, which is not virtual: a call through a QAbstractButton pointer
// would leave the tooltip behind. The tooltip gives the full text when the drawn one is cut short.
void SideNavEntry::setText(const QString& text) {
    if (text == this->text()) return;
    QAbstractButton::setText(text);
    setToolTip(text);
}

void SideNavEntry::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    update();
}

void SideNavEntry::setIconActive(bool active) {
    if (active == _iconActive) return;
    _iconActive = active;
    update();
}

void SideNavEntry::setOpen(bool open) {
    if (open == _open) return;
    _open = open;
    update();
}

void SideNavEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_selected || _hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_selected ? Theme::color(Theme::accent, 0.2) : Theme::color(0xFFFFFFFF, 0.05));
        painter.drawRoundedRect(rect(), 13, 13);
    }
    const int left = _kind == Kind::InGroup ? groupIndent : plainIndent;
    painter.setPen(iconActive() ? Theme::color(Theme::accent) : Theme::color(0xFFFFFFFF, 0.6));
    painter.setFont(Theme::font(18));
    painter.drawText(QRect(left, 0, 24, height()), Qt::AlignCenter, _icon);

    // Rows without a chevron give their text all but a small margin, so that the longest
    // entry of the administration group ("发卡与卡密管理") is not cut.
    int right = width() - (_kind == Kind::Group ? 12 : 4);
    // In a group row 196 wide, right starts at 184, the chevron takes 168 to 184, and the text
    // runs from 52 to 164. An entry inside a group has no chevron, so its text runs from 88 to
    // 192.
    if (_kind == Kind::Group) {
        painter.setPen(Theme::color(0xFFFFFFFF, 0.6));
        painter.setFont(Theme::font(14));
        painter.drawText(QRect(right - 16, 0, 16, height()), Qt::AlignCenter,
                         _open ? Icons::expandLess : Icons::expandMore);
        right -= 20;
    }
    painter.setPen(Qt::white);
    painter.setFont(Theme::font(14, _selected ? 700 : 500));
    const QRect textRect(left + 36, 0, qMax(0, right - left - 36), height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    // The ring's pen is 2 pixels wide and centred on its outline, so one pixel of inset keeps it
    // inside the widget.
    if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 13);
}

void SideNavEntry::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key clicks once; its repeats are swallowed here and do not reach the base class.
        if (!event->isAutoRepeat()) click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The arrows walk the rows shown, from the first to the last, without wrapping.
        const QList<SideNavEntry*> rows =
            parentWidget()->findChildren<SideNavEntry*>(Qt::FindDirectChildrenOnly);
        QList<SideNavEntry*> shown;
        for (SideNavEntry* row : rows)
            if (row->isVisibleTo(parentWidget())) shown << row;
        // Sorted by position on screen, as the order of child widgets need not be that of the
        // layout.
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        const int at = int(shown.indexOf(this)) + (event->key() == Qt::Key_Down ? 1 : -1);
        // Up on the first row gives -1 and Down on the last gives the row count; in both cases the
        // focus stays put.
        if (at >= 0 && at < shown.size())
            shown[at]->setFocus(event->key() == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void SideNavEntry::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void SideNavEntry::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}
