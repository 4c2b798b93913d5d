/*
 * Paints a text glyph into a transparent square pixmap, for places that take a QIcon.
 */
#include "shell/GlyphIcon.h"

#include "shell/Theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

QIcon glyphIcon(const QString& glyph, const QColor& color, int pixelSize) {
    // At a ratio of 2 a 16-pixel icon gets 32 x 32 real pixels, while the painter still works in
    // 16 x 16.
    const qreal ratio = qMax<qreal>(1.0, qGuiApp->devicePixelRatio());
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(Theme::font(pixelSize));
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}
