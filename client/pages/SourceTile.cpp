/*
 * Paints a tile of fixed size by hand, back to front: the rounded surface with a faint outline,
 * the coloured bar, then the name.
 */
#include "pages/SourceTile.h"

#include "shell/Theme.h"

#include <QPainter>

SourceTile::SourceTile(Source source, QWidget* parent) : QWidget(parent), _source(std::move(source)) {
    setFixedSize(230, 70);
}

void SourceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::color(_source.color, 0.3), 1));
    painter.setBrush(Theme::color(Theme::surface));
    // The half-pixel inset puts the 1-pixel outline on whole pixels, inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    const QRectF bar(14, (height() - 42) / 2.0, 8, 42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(_source.color));
    painter.drawRoundedRect(bar, 4, 4);
    painter.setPen(Qt::white);
    painter.setFont(Theme::font(15, 700));
    // In the 230-pixel tile the name gets 180 pixels, from 36 to 216; longer ones end in an
    // ellipsis.
    const QRect text(36, 0, width() - 50, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(_source.name, Qt::ElideRight, text.width()));
}
