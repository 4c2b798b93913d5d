/*
 * Paints a shield with a check mark as vector paths. Coordinates are fractions of the widget's
 * size, so the drawing scales with the fixed square the constructor sets.
 */
#include "pages/ShieldBadge.h"

#include "shell/Theme.h"

#include <QPainter>
#include <QPainterPath>

ShieldBadge::ShieldBadge(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void ShieldBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // A shield: flat top with rounded shoulders, sides narrowing to a point.
    QPainterPath shield;
    // Four curves run clockwise from the top centre back to it. The left half mirrors the right,
    // as x = 0.88 pairs with 0.12, so change both together.
    shield.moveTo(w * 0.5, h * 0.06);
    shield.cubicTo(w * 0.66, h * 0.16, w * 0.8, h * 0.18, w * 0.88, h * 0.18);
    shield.cubicTo(w * 0.88, h * 0.56, w * 0.76, h * 0.8, w * 0.5, h * 0.95);
    shield.cubicTo(w * 0.24, h * 0.8, w * 0.12, h * 0.56, w * 0.12, h * 0.18);
    shield.cubicTo(w * 0.2, h * 0.18, w * 0.34, h * 0.16, w * 0.5, h * 0.06);
    painter.fillPath(shield, Theme::color(Theme::accent, 0.16));
    // The line is w / 22 thick but at least 2: a width of 88 gives 4, and widths under 44 give 2.
    // The check mark uses this pen too.
    painter.setPen(
        QPen(Theme::color(Theme::accent), qMax(2.0, w / 22), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shield);
    // A check mark inside: a protected account.
    QPainterPath check;
    check.moveTo(w * 0.34, h * 0.5);
    check.lineTo(w * 0.46, h * 0.62);
    check.lineTo(w * 0.67, h * 0.38);
    painter.drawPath(check);
}
