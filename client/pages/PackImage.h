#pragma once

#include "core/Records.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// A pack's icon tile and cover, chosen at the moment of drawing: the local file when it
// exists now, else the image at the web address (fetched once for the session), else a
// gradient placeholder in the source colour.
namespace PackImage {

enum class Kind { Icon, Cover };
enum class Rule { LocalFile, WebAddress, Placeholder };

struct Choice {
    Rule rule = Rule::Placeholder;
    QImage image; // null for the placeholder
};

Choice choose(const Pack& pack, Kind kind);

// Draws the chosen image into a rounded box. An icon's local file is scaled down to fit,
// every other image fills the box and is cropped; the placeholder shows the first
// character of the game (icon) or the whole game (cover).
void paint(QPainter& painter, const QRectF& box, const Pack& pack, const Source& source, Kind kind);

// The address whose image the pack shows for this kind when it has no local file.
QString webAddress(const Pack& pack, Kind kind);

} // namespace PackImage
