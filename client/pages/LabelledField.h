#pragma once

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

// A text input with its label above it, as the account dialogs show them.
struct LabelledField {
    QWidget* row;     // label and input together, to show or hide both
    QLineEdit* input;
};

// Adds a labelled input to a dialog's column. hidden: the characters are not shown.
LabelledField addLabelledField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& hint,
                               bool hidden = false);
