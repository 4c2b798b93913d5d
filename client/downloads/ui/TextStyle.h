#pragma once

#include "shell/Theme.h"

#include <QLabel>

// Size, weight and colour of a label. The font is the widget's own, so that a wrapped label
// is measured with the font it is drawn with before any style sheet has been applied to it.
inline void setTextStyle(QLabel* label, int pixelSize, int weight, const QColor& color) {
    label->setFont(Theme::font(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(color)));
}
