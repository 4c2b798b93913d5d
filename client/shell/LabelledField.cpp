/*
 * Stacks a caption over an input in one widget, with spacing and caption look taken from a
 * FieldStyle. The line-edit version adds only its own input and an optional background.
 */
#include "shell/LabelledField.h"

#include <QLabel>
#include <QVBoxLayout>

LabelledField::LabelledField(const QString& caption, QWidget* field, const FieldStyle& style, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.gap);
    auto* label = new QLabel(caption, this);
    label->setWordWrap(style.wrapCaption);
    label->setFont(Theme::font(12, style.captionWeight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, style.captionOpacity)));
    column->addWidget(label);
    field->setAccessibleName(caption);
    // The box becomes the field's parent and so deletes it along with itself.
    field->setParent(this);
    column->addWidget(field);
}

// Creates the input here and passes it on, so that the base class and _edit receive the same
// object.
LabelledLineEdit::LabelledLineEdit(const QString& caption, const FieldStyle& style, QWidget* parent)
    : LabelledLineEdit(caption, new QLineEdit(), style, parent) {}

LabelledLineEdit::LabelledLineEdit(const QString& caption, QLineEdit* edit, const FieldStyle& style,
                                   QWidget* parent)
    : LabelledField(caption, edit, style, parent), _edit(edit) {
    if (style.inputFill)
        _edit->setStyleSheet(
            QStringLiteral("QLineEdit { background: %1; }").arg(Theme::css(style.inputFill)));
}
