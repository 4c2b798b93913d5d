#include "shell/SideNavEntry.h"

#include "shell/Icons.h"
#include "shell/Theme.h"

#include <QMouseEvent>
#include <QPainter>

SideNavEntry::SideNavEntry(Kind kind, const QString& icon, std::function<void()> onChosen, QWidget* parent)
    : QWidget(parent), _kind(kind), _icon(icon), _onChosen(std::move(onChosen)) {
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SideNavEntry::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setToolTip(text);
    update();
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

    int right = width() - 12;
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
                     painter.fontMetrics().elidedText(_text, Qt::ElideRight, textRect.width()));
}

void SideNavEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onChosen)
        _onChosen();
}

void SideNavEntry::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void SideNavEntry::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}
