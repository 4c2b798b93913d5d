#pragma once

#include "shell/Theme.h"

#include <QLabel>

// Size, weight and colour of a label through its own style sheet: the application style
// sheet sets a font size on every widget, which would override QWidget::setFont.
inline void setTextStyle(QLabel* label, int pixelSize, int weight, const QColor& color) {
    label->setStyleSheet(
        QStringLiteral("font-size: %1px; font-weight: %2; color: %3; background: transparent;")
            .arg(pixelSize)
            .arg(weight)
            .arg(Theme::css(color)));
}
