/*
 * Turns a 270-degree arc by 12 degrees every 16 ms, a full turn in 30 ticks.
 */
#include "shell/Spinner.h"

#include "shell/Theme.h"

#include <QPainter>

Spinner::Spinner(int diameter, int stroke, QWidget* parent) : QWidget(parent), _stroke(stroke) {
    setFixedSize(diameter, diameter);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::color(Theme::accent), _stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = _stroke / 2.0 + 0.5;
    // Angles are in sixteenths of a degree and grow counter-clockwise, so the minus sign makes the
    // ring turn clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}
