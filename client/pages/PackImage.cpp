/*
 * Picks an image for a pack's icon or cover and paints it under a rounded clip. Each paint call
 * makes the choice anew, trying the local file, then the web image, then falling back to a
 * gradient with text, so a web image that has since loaded appears at the next repaint. No state
 * is kept here between calls: images come from the session's ImageCache, and the differences
 * between the two kinds sit in small helpers that paint and choose consult.
 */
#include "pages/PackImage.h"

#include "core/ImageCache.h"
#include "shell/Theme.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace PackImage {

namespace {

struct KindStyle {
    double radius;
    double gradientOpacity; // of the source colour at the gradient's start
    quint32 gradientEnd;
    int textSize;
};

KindStyle styleOf(Kind kind) {
    return kind == Kind::Icon ? KindStyle{16, 0.85, 0xFF1A1630, 23} : KindStyle{16, 0.70, 0xFF17152E, 22};
}

const std::optional<QString>& localPath(const Pack& pack, Kind kind) {
    return kind == Kind::Icon ? pack.iconPath : pack.coverPath;
}

// The game's first character for an icon, the whole game for a cover; an empty game shows none.
QString placeholderText(const Pack& pack, Kind kind) {
    // A character outside the basic Unicode plane takes two QChars, so a game that starts with an
    // emoji needs 2 units and one that starts with a Latin letter needs 1. Cutting after one unit
    // would leave half a pair, which can't be drawn.
    if (kind == Kind::Cover || pack.game.isEmpty()) return pack.game;
    const int length = pack.game.at(0).isHighSurrogate() && pack.game.size() > 1 ? 2 : 1;
    return pack.game.left(length);
}

QRectF sourceRectCovering(const QSizeF& image, const QSizeF& box) {
    // The larger ratio makes the image cover both sides of the box. For a 400x200 image in a
    // 100x100 box the scale is max(0.25, 0.5) = 0.5, so a 200x200 part is taken, starting at x =
    // 100. Both image sides must be above zero.
    const double scale = qMax(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    return QRectF(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

QRectF targetRectFitting(const QSizeF& image, const QRectF& box) {
    // The cap of 1.0 keeps small images at their own size: 32x32 in a 64x64 box stays 32x32 and is
    // centred, while 128x64 shrinks by 0.5 to 64x32.
    const double scale = qMin(1.0, qMin(box.width() / image.width(), box.height() / image.height()));
    const QSizeF shown = image * scale;
    return QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

} // namespace

QString webAddress(const Pack& pack, Kind kind) {
    return (kind == Kind::Icon ? pack.iconUrl : pack.coverUrl).value_or(QString());
}

Choice choose(const Pack& pack, Kind kind) {
    ImageCache& cache = ImageCache::session();
    if (const auto& path = localPath(pack, kind); path && !path->isEmpty()) {
        // A path whose file gives no image doesn't end the search; the web address is tried next.
        const QImage image = cache.fileImage(*path);
        if (!image.isNull()) return {Rule::LocalFile, image};
    }
    const QString url = webAddress(pack, kind);
    if (!url.isEmpty()) {
        QImage image;
        // In every state but Loaded the placeholder is chosen for this paint; PackGrid repaints
        // when webImageSettled arrives.
        if (cache.webImage(url, &image) == ImageCache::WebState::Loaded) return {Rule::WebAddress, image};
    }
    return {};
}

void paint(QPainter& painter, const QRectF& box, const Pack& pack, const Source& source, Kind kind) {
    const KindStyle style = styleOf(kind);
    const Choice choice = choose(pack, kind);
    // The clip, hints, pen and font set below are undone by the restore at the end, so the
    // caller's painter comes back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, style.radius, style.radius);
    painter.setClipPath(clip);

    if (choice.rule == Rule::LocalFile && kind == Kind::Icon) {
        painter.drawImage(targetRectFitting(choice.image.size(), box), choice.image);
    } else if (choice.rule != Rule::Placeholder) {
        painter.drawImage(box, choice.image, sourceRectCovering(choice.image.size(), box.size()));
    } else {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, Theme::color(source.color, style.gradientOpacity));
        gradient.setColorAt(1, Theme::color(style.gradientEnd));
        painter.fillPath(clip, gradient);
        painter.setPen(Qt::white);
        painter.setFont(Theme::font(style.textSize, 900));
        const QRectF textBox = box.adjusted(8, 8, -8, -8);
        // Text is elided at twice the box width because it wraps: a box 100 wide leaves 84 for
        // text, so about 168 worth of it is kept, roughly two lines.
        painter.drawText(
            textBox, Qt::AlignCenter | Qt::TextWordWrap,
            QFontMetrics(painter.font())
                .elidedText(placeholderText(pack, kind), Qt::ElideRight, int(textBox.width() * 2)));
    }
    painter.restore();
}

} // namespace PackImage
