#pragma once

#include "shell/Theme.h"

#include <QLineEdit>
#include <QWidget>

// How a field sits under its caption.
struct FieldStyle {
    int gap = 5;                 // between the caption and the field
    int captionWeight = 400;     // of the 12-pixel caption
    double captionOpacity = 0.6; // of the caption's white
    bool wrapCaption = false;
    quint32 inputFill = 0; // a LabelledLineEdit's background; 0 keeps the theme's
};

// The console's one-line text fields, a pixel closer to their captions than its other fields.
inline constexpr FieldStyle consoleTextField{.gap = 4, .wrapCaption = true};
// The account dialogs: a semibold, brighter caption; the inputs take the page background,
// since they sit on the panel colour.
inline constexpr FieldStyle accountDialogField{
    .gap = 6, .captionWeight = 600, .captionOpacity = 0.7, .inputFill = Theme::background};

// A field with its caption above it, in one box to place, show or hide both together.
// The field is named for assistive tools by its caption.
class LabelledField : public QWidget {
  public:
    LabelledField(const QString& caption, QWidget* field, const FieldStyle& style = {},
                  QWidget* parent = nullptr);
};

// A one-line text input with its caption above it.
class LabelledLineEdit : public LabelledField {
  public:
    explicit LabelledLineEdit(const QString& caption, const FieldStyle& style = {},
                              QWidget* parent = nullptr);
    QLineEdit* edit() const { return _edit; }
    QString text() const { return _edit->text(); }

  private:
    LabelledLineEdit(const QString& caption, QLineEdit* edit, const FieldStyle& style, QWidget* parent);

    QLineEdit* _edit;
};
