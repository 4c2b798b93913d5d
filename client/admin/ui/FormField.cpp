/*
 * Stacks a small caption over a line edit, both owned by the field through Qt's parent relation.
 * The caption also serves as the edit's accessible name, and hidden only masks the display: text()
 * still returns what was typed.
 */
#include "admin/ui/FormField.h"

#include "shell/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

FormField::FormField(const QString& caption, QWidget* parent, bool hidden) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption, this);
    label->setFont(Theme::font(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    _edit = new QLineEdit(this);
    _edit->setAccessibleName(caption);
    _edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // never squeezed in a scrolling form
    if (hidden)
        _edit->setEchoMode(QLineEdit::Password);
    column->addWidget(label);
    column->addWidget(_edit);
}
