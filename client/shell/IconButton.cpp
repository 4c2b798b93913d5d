/*
 * Builds buttons whose icon is simply part of their text, so one font and colour serve both.
 */
#include "shell/IconButton.h"

#include "shell/Theme.h"

QString iconLabel(const QString& icon, const QString& text) {
    // With one part missing there is nothing to separate, so no stray spaces shift the label.
    if (icon.isEmpty() || text.isEmpty()) return icon + text;
    return icon + QStringLiteral("  ") + text;
}

QPushButton* iconButton(const QString& icon, const QString& text, const char* variant) {
    auto* button = new QPushButton(iconLabel(icon, text));
    Theme::setVariant(button, variant);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton* glyphButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(icon);
    button->setToolTip(tooltip);
    // The text is a bare glyph, so assistive tools need the tooltip as a name.
    button->setAccessibleName(tooltip);
    button->setFont(Theme::font(18));
    Theme::setVariant(button, "flat");
    return button;
}
