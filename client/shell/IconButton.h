#pragma once

#include <QPushButton>
#include <QToolButton>

// A button label: the icon glyph, a gap and the text (either may be empty).
QString iconLabel(const QString& icon, const QString& text);
// A button whose label starts with an icon glyph, in a theme variant ("tonal", "filled", ...).
QPushButton* iconButton(const QString& icon, const QString& text, const char* variant = "tonal");
// A flat button showing a large icon glyph alone, named by its tooltip.
QToolButton* glyphButton(const QString& icon, const QString& tooltip, QWidget* parent);
