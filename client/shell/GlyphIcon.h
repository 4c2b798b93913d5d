#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// An icon from a glyph of the Icons table, drawn in one colour, for buttons and fields.
QIcon glyphIcon(const QString& glyph, const QColor& color, int pixelSize = 16);
