#pragma once

#include <QSize>

class QWidget;

// The window's first size: the preferred 1,280 × 820 where the screen's free area holds it,
// otherwise the largest size inside that area (a 150 % laptop leaves about 1,280 × 690).
// frame: what the window system adds around the window's contents (title bar, borders).
QSize firstWindowSize(const QSize& available, const QSize& frame = QSize(0, 0));

// Sizes a top-level window to firstWindowSize() on the screen it opens on and centres it in
// that screen's free area. Called again once the window is shown, when the frame is known.
void fitToScreen(QWidget* window);

inline constexpr QSize preferredWindowSize{1280, 820};
