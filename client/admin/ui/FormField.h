#pragma once

#include <QLineEdit>
#include <QWidget>

// A one-line text field with its caption above it, as the console's forms draw them.
class FormField : public QWidget {
public:
    FormField(const QString& caption, QWidget* parent = nullptr, bool hidden = false);
    QLineEdit* edit() const { return _edit; }
    QString text() const { return _edit->text(); }

private:
    QLineEdit* _edit;
};
