/*
 * Paints a checkable button as a pill-shaped track with a round knob. The on/off state is the base
 * class's checked flag, which a click flips, so mouse, Space and Enter all take the same path.
 */
#include "shell/Switch.h"

#include "shell/Theme.h"

#include <QKeyEvent>
#include <QPainter>

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // a click turns it without leaving a focus ring behind
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2); // room for the focus ring
    painter.setPen(Qt::NoPen);
    const bool on = isChecked();
    painter.setBrush(on ? Theme::color(Theme::accent, isEnabled() ? 1.0 : 0.4)
                        : Theme::color(0xFFFFFFFF, 0.18));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.setBrush(on ? QColor(Qt::black) : QColor(Qt::white));
    // At 48 by 28 the track is 44 by 24 and the knob 18 across, with its left edge at 5 when off
    // and 25 when on.
    const double d = track.height() - 6;
    painter.drawEllipse(QRectF(on ? track.right() - d - 3 : track.left() + 3, track.top() + 3, d, d));
    if (hasFocus())
        Theme::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), (height() - 2) / 2.0);
}

void Switch::keyPressEvent(QKeyEvent* event) {
    // Repeats must not click, or holding Enter would flip the switch back and forth.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
