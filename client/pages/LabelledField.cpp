/*
 * Builds one caption-over-input row, appends it to the caller's column and returns both the row
 * and its input.
 */
#include "pages/LabelledField.h"

#include "shell/Theme.h"

#include <QLabel>

LabelledField addLabelledField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& hint,
                               bool hidden)
{
    // Caption and input share this one parent, so hiding the returned row hides both, and the
    // column lays out a single item.
    auto* row = new QWidget(parent);
    auto* rowColumn = new QVBoxLayout(row);
    // With no margins here, the column alone sets the distance between fields.
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(6);
    auto* caption = new QLabel(label, row);
    caption->setFont(Theme::font(12, 600));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.7)));
    auto* input = new QLineEdit(row);
    input->setPlaceholderText(hint);
    if (hidden)
        input->setEchoMode(QLineEdit::Password);
    // Inputs sit on the dialog's panel colour, so they take the page background instead.
    input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(Theme::css(Theme::background)));
    rowColumn->addWidget(caption);
    rowColumn->addWidget(input);
    column->addWidget(row);
    return {row, input};
}
