#include "shell/BottomNavBar.h"

#include "shell/Theme.h"

#include <QMouseEvent>
#include <QPainter>

BottomNavBar::BottomNavBar(QList<Destination> destinations, std::function<void(int)> onChosen,
                           QWidget* parent)
    : QWidget(parent), _destinations(std::move(destinations)), _onChosen(std::move(onChosen)) {
    setFixedHeight(72);
    setCursor(Qt::PointingHandCursor);
}

void BottomNavBar::setHighlighted(int index) {
    if (index == _highlighted) return;
    _highlighted = index;
    update();
}

void BottomNavBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::color(Theme::sideNav));
    const int n = _destinations.size();
    for (int i = 0; i < n; ++i) {
        const QRect cell(i * width() / n, 0, width() / n, height());
        const bool on = i == _highlighted;
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::color(Theme::accent, 0.18));
            painter.drawRoundedRect(QRect(cell.center().x() - 32, 10, 64, 30), 15, 15);
        }
        painter.setPen(on ? Theme::color(Theme::accent) : Theme::color(0xFFFFFFFF, 0.7));
        painter.setFont(Theme::font(18));
        painter.drawText(QRect(cell.x(), 10, cell.width(), 30), Qt::AlignCenter, _destinations[i].icon);
        painter.setFont(Theme::font(12, on ? 700 : 400));
        painter.drawText(QRect(cell.x(), 44, cell.width(), 20), Qt::AlignCenter, _destinations[i].label);
    }
}

void BottomNavBar::mouseReleaseEvent(QMouseEvent* event) {
    if (_destinations.isEmpty()) return;
    const int index = qBound(0, int(event->position().x() * _destinations.size() / qMax(1, width())),
                             int(_destinations.size()) - 1);
    _onChosen(index);
}
