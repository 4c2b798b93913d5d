/*
 * Paints the brand mark at a fixed size of 30 x 30, from theme colours and a glyph, without an
 * image.
 */
#include "shell/Logo.h"

#include "shell/Icons.h"
#include "shell/Theme.h"

#include <QPainter>

Logo::Logo(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
}

void Logo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(Theme::accent));
    painter.drawRoundedRect(rect(), 9, 9);
    // The square needed no outline; text is drawn with the pen, so it is set again.
    painter.setPen(Theme::color(0xFF0B1020));
    painter.setFont(Theme::font(20, 900));
    painter.drawText(rect(), Qt::AlignCenter, Icons::infinity);
}
