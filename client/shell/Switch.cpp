#include "shell/Switch.h"

#include "shell/Theme.h"

#include <QPainter>

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool on = isChecked();
    painter.setBrush(on ? Theme::color(Theme::accent, isEnabled() ? 1.0 : 0.4)
                        : Theme::color(0xFFFFFFFF, 0.18));
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    painter.setBrush(on ? QColor(Qt::black) : QColor(Qt::white));
    const int d = height() - 6;
    painter.drawEllipse(on ? width() - d - 3 : 3, 3, d, d);
}
