/*
 * Builds the small styled widgets that pages are put together from. The constructors do all the
 * work: they set a style sheet from Theme's colours, then fill a layout with labels, mostly made
 * by styledLabel. Texts and colours are fixed at construction, as no method here changes them
 * later. Child widgets belong to the widget they are placed in and are deleted with it.
 */
#include "shell/BuildingBlocks.h"

#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// The colour is set in both the palette and the style sheet, and a change must reach both; where
// they differ, the style sheet decides what is drawn. The transparent background lets the
// container's rounded fill show through.
QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(color)));
    return label;
}
} // namespace

Label::Label(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(Theme::font(10, 800, 1.5));
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(Theme::accent)));
}

// The heading is returned without a parent, so the caller must place it in a layout or give it
// one. It takes over title, which is deleted with it from then on.
QWidget* kickerAndTitle(const QString& kicker, QLabel* title) {
    auto* heading = new QWidget();
    auto* column = new QVBoxLayout(heading);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new Label(kicker, heading));
    title->setParent(heading);
    column->addWidget(title);
    return heading;
}

Tag::Tag(const QString& text, const QString& icon, quint32 color, QWidget* parent)
    : QFrame(parent), _text(text) {
    // The name ties the frame to its style rule. QLabel is itself a QFrame, so a rule for plain
    // QFrame would also give the labels inside this background and rounding; the other frames
    // below use names for the same reason.
    setObjectName(QStringLiteral("tag"));
    setStyleSheet(
        QStringLiteral("QFrame#tag { background: %1; border-radius: 10px; }").arg(Theme::css(color, 0.15)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(styledLabel(icon, Theme::font(12), Theme::color(color), this));
    row->addWidget(styledLabel(text, Theme::font(10, 700), Theme::color(color), this));
    // Keeps the tag at the size its contents ask for, so a layout does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Sets no layout; the code that fills the panel brings its own.
Panel::Panel(QWidget* parent, int radius, quint32 color) : QFrame(parent) {
    setObjectName(QStringLiteral("panel"));
    setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border-radius: %2px; }")
                      .arg(Theme::css(color))
                      .arg(radius));
}

Empty::Empty(const QString& icon, const QString& title, const QString& description, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("empty"));
    setStyleSheet(QStringLiteral("QFrame#empty { background: %1; border-radius: 20px; }")
                      .arg(Theme::css(Theme::surface)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 34, 34, 34);
    column->setSpacing(10);
    auto* iconLabel = styledLabel(icon, Theme::font(38), Theme::color(0xFFFFFFFF, 0.3), this);
    auto* titleLabel = styledLabel(title, Theme::font(16, 700), Qt::white, this);
    auto* descriptionLabel = styledLabel(description, Theme::font(13), Theme::color(0xFFFFFFFF, 0.54), this);
    // Only the description wraps; a long title widens the widget instead.
    descriptionLabel->setWordWrap(true);
    // The order of this list is the order from top to bottom.
    for (QLabel* label : {iconLabel, titleLabel, descriptionLabel}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
}

Tip::Tip(const QString& icon, const QString& title, const QString& description, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("tip"));
    setStyleSheet(QStringLiteral("QFrame#tip { background: %1; border-radius: 18px; }")
                      .arg(Theme::css(Theme::surface)));
    // Less the two margins of 18, 209 pixels remain, and the description wraps to them.
    setFixedWidth(245);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    column->addWidget(styledLabel(icon, Theme::font(22), Theme::color(Theme::secondary), this));
    column->addWidget(styledLabel(title, Theme::font(14, 700), Qt::white, this));
    auto* descriptionLabel = styledLabel(description, Theme::font(12), Theme::color(0xFFFFFFFF, 0.6), this);
    descriptionLabel->setWordWrap(true);
    column->addWidget(descriptionLabel);
    // Takes up spare height, so the texts stay at the top when the tip is made taller than they
    // need.
    column->addStretch();
}

Benefit::Benefit(const QString& icon, const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // A fixed icon column keeps the texts aligned whatever font draws the symbol.
    QLabel* iconLabel = styledLabel(icon, Theme::font(17), Theme::color(Theme::membership), this);
    iconLabel->setFixedWidth(22);
    iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel);
    auto* textLabel = styledLabel(text, Theme::font(12), Theme::color(0xFFFFFFFF, 0.7), this);
    // The stretch factor gives the text all the width the icon column leaves.
    row->addWidget(textLabel, 1);
}
