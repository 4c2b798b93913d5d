/*
 * Provides the shared pieces of the console pages: headings, buttons, captioned switches and list
 * rows. The button and switch builders return widgets without a parent, which the caller must
 * place in a layout, whereas addPageHeading adds its block to the column itself. An AdminRow
 * starts with texts alone; addControl then fills its ControlStrip, whose size hint asks for one
 * line and whose flow layout wraps when the row gives less.
 */
#include "admin/ui/AdminPageParts.h"

#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/StackBelowWidth.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

// Returns the title label so that the caller can change its text later; the column's widget owns
// it through the block.
QLabel* addPageHeading(QVBoxLayout* column, const QString& kicker, const QString& title,
                       const QString& note) {
    auto* block = new QWidget();
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    lines->addWidget(new Label(kicker, block));
    auto* titleLabel = new QLabel(title, block);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    titleLabel->setFont(Theme::font(30, 900));
    lines->addWidget(titleLabel);
    auto* noteLabel = new QLabel(note, block);
    noteLabel->setWordWrap(true);
    noteLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    lines->addWidget(noteLabel);
    column->addWidget(block);
    return titleLabel;
}

namespace {
// The controls of a row: one line when there is room, wrapping when the row is narrow.
class ControlStrip : public QWidget {
  public:
    explicit ControlStrip(QWidget* parent) : QWidget(parent) {
        (new FlowLayout(this, gap, gap))->setLinesCentred(true);
        // Preferred lets the row make the strip narrower than its hint, which is what causes the
        // wrapping.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Asks for the width of a single line; the row may give less, and the strip wraps.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (int i = 0; i < layout()->count(); ++i) {
            const QSize item = layout()->itemAt(i)->sizeHint();
            // The gap is counted between items, not before the first: widths 80, 60 and 40 give 80
            // + 68 + 48 = 196. With no items the hint is 0 by 0.
            width += item.width() + (i ? gap : 0);
            height = qMax(height, item.height());
        }
        return {width, height};
    }

  private:
    // Used both by the flow layout and in sizeHint; if the two differed, the hint would no longer
    // match the width of one line.
    static constexpr int gap = 8;
};
} // namespace

// The colours are set in the button's own style sheet, so a caller that wants more rules must
// append to it, as deleteButton does, and not replace it.
QPushButton* coloredButton(const QString& icon, const QString& text, quint32 fill, quint32 foreground) {
    auto* button = new QPushButton(iconLabel(icon, text));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; }")
                              .arg(Theme::css(fill), Theme::css(foreground)));
    return button;
}

QPushButton* deleteButton(const QString& tooltip) {
    QPushButton* button = coloredButton(Icons::bin, QString(), AdminColors::dangerFill, 0xFFFFFFFF);
    // An icon alone is lower than a labelled button: a smaller radius keeps its corners round.
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral(" QPushButton { border-radius: 12px; padding: 9px 14px; }"));
    // With no caption on the button, the tooltip is the text that says what will be deleted.
    button->setToolTip(tooltip);
    return button;
}

// A quieter alternative to deleteButton, with a pale icon and no fill of its own.
QPushButton* binButton(const QString& tooltip) {
    auto* button = new QPushButton(Icons::bin);
    Theme::setVariant(button, "flat");
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; padding: 6px 10px; }").arg(Theme::css(0xFFFFFFFF, 0.7)));
    button->setToolTip(tooltip);
    return button;
}

// Takes over the given toggle: it becomes a child of the returned box and is destroyed with it.
// The stretch pushes it to the right edge.
QWidget* labelledSwitch(const QString& caption, QWidget* toggle) {
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(new QLabel(caption, box));
    row->addStretch();
    toggle->setParent(box);
    row->addWidget(toggle);
    return box;
}

AdminRow::AdminRow(const QString& icon, quint32 iconColor, const QString& title, const QString& subtitle,
                   QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("adminRow"));
    // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // also give the labels inside the row a background and rounded corners.
    setStyleSheet(QStringLiteral("QFrame#adminRow { background: %1; border-radius: 18px; }")
                      .arg(Theme::css(Theme::surface)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 14, 12);
    row->setSpacing(14);
    // Within this constructor the local name hides the iconLabel function that coloredButton
    // calls.
    auto* iconLabel = new QLabel(icon, this);
    iconLabel->setFont(Theme::font(22));
    iconLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(iconColor)));
    // A fixed width lines up the titles of different rows whatever the icon's own width: the texts
    // start at 18 + 28 + 14 = 60 pixels.
    iconLabel->setFixedWidth(28);
    iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel);

    // The texts and the controls side by side where the row is wide enough for both on one
    // line, the controls under the texts otherwise, so that the title keeps its width.
    auto* body = new QWidget(this);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(14);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    titleLabel->setFont(Theme::font(15, 700));
    titleLabel->setWordWrap(true);
    // Lets the administrator select and copy the title with the mouse.
    titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
    subtitleLabel->setFont(Theme::font(12));
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    // The stretch of 1 against 0 for the controls gives spare width to the texts.
    bodyRow->addLayout(texts, 1);

    _controls = new ControlStrip(body);
    bodyRow->addWidget(_controls, 0, Qt::AlignVCenter);
    // Hidden until the first control arrives, so a row without controls reserves no space for the
    // strip.
    _controls->hide();
    stackBelowWidth(body, bodyRow);
    row->addWidget(body, 1);
}

// The row takes ownership of the control through the strip. Controls are laid out in the order of
// the calls.
void AdminRow::addControl(QWidget* control) {
    control->setParent(_controls);
    _controls->layout()->addWidget(control);
    // Undoes the hide from the constructor; on later calls it changes nothing.
    _controls->show();
}
