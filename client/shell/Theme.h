#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

// The one place the palette, radii and font sizes are named.
namespace Theme {

inline constexpr quint32 background = 0xFF090B14;
inline constexpr quint32 accent = 0xFF77F7E6;    // selected, downloadable
inline constexpr quint32 secondary = 0xFFA78BFA; // tips
inline constexpr quint32 error = 0xFFCF6679;
inline constexpr quint32 surface = 0xFF121728;    // panels, cards, input fields
inline constexpr quint32 membership = 0xFFFFB86B; // membership marks
inline constexpr quint32 sideNav = 0xFF101424;
inline constexpr quint32 heroStart = 0xFF18254B;
inline constexpr quint32 heroMiddle = 0xFF251B44;
inline constexpr quint32 heroEnd = 0xFF141827;
inline constexpr quint32 focusRing = 0xE6FFFFFF; // around whatever has the keyboard focus

inline constexpr int fieldRadius = 14;
inline constexpr int panelRadius = 20;
inline constexpr int narrowLayoutMaxWidth = 850; // this width and less: narrow layout

// An ARGB value as a colour, optionally at a fraction of its opacity.
QColor color(quint32 argb, double opacity = 1.0);
// "rgba(r,g,b,a)" for style sheets.
QString css(quint32 argb, double opacity = 1.0);
QString css(const QColor& color);

// Fonts by logical pixel size and weight (QFont::Weight or a CSS-like 100..900 value).
QFont font(int pixelSize, int weight = 400, double letterSpacing = 0);

// The weight to ask for when `weight` is wanted: the weight of the interface typeface's face
// that draws it. A weight the typeface lacks is drawn with its nearest face anyway, and naming
// that face's own weight lets all of them share one loaded face per size (600, 700, 800 and 900
// all draw with a Bold face where only Regular and Bold are installed). A weight halfway between
// two faces, or any weight before apply(), stays as asked.
int drawnWeight(int weight);

// The application style sheet and palette: dark theme, button variants keyed on the
// "variant" property (filled, tonal, outlined, flat), panels keyed on "panel".
void apply(QApplication& app);

// The keyboard focus ring: a 2-pixel line of focusRing around the rectangle, with these corners.
void paintFocusRing(QPainter& painter, const QRectF& ring, qreal radius);

// Marks a push button as one of the variants and re-polishes it.
void setVariant(QWidget* button, const char* variant);

} // namespace Theme
