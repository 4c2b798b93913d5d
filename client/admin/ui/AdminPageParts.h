#pragma once

#include <QByteArray>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

class OverlayDialog;
class QLabel;

// Pieces the console's operation pages share.

namespace AdminColors {
inline constexpr quint32 dangerFill = 0xFF7F1D2A;  // behind bin and account-removal buttons
inline constexpr quint32 batchDelete = 0xFFE5484D; // the red batch-delete button
inline constexpr quint32 warning = 0xFFFF9F43;     // orange actions that take a right away
inline constexpr quint32 amber = 0xFFFFC107;       // a published plan
} // namespace AdminColors

// The top of a console page: kicker, large title and a dimmed note. Answers the title label.
QLabel* addPageHeading(QVBoxLayout* column, const QString& kicker, const QString& title, const QString& note);

// A button label: the icon glyph, a gap and the text (either may be empty).
QString iconLabel(const QString& icon, const QString& text);
// A button whose label starts with an icon glyph.
QPushButton* iconButton(const QString& icon, const QString& text, const char* variant = "tonal");
// A button filled with a colour of its own.
QPushButton* coloredButton(const QString& icon, const QString& text, quint32 fill, quint32 foreground);
// The filled delete button: a bin on dark red, explained by its tooltip.
QPushButton* deleteButton(const QString& tooltip);
// A bare bin icon button, explained by its tooltip.
QPushButton* binButton(const QString& tooltip);

// A form field with its caption above it.
QWidget* labelledField(const QString& caption, QWidget* field);
// A switch with its caption at the left.
QWidget* labelledSwitch(const QString& caption, QWidget* toggle);

// Gives a dialog's input fields a lighter fill, so they stand out from the panel of the same colour.
void liftFields(OverlayDialog* dialog);

// One line of a console list: a leading icon, a title over a subtitle, controls at the right.
class AdminRow : public QFrame {
public:
    AdminRow(const QString& icon, quint32 iconColor, const QString& title, const QString& subtitle,
             QWidget* parent = nullptr);
    // The controls at the right; they wrap onto more lines when the row is narrow.
    void addControl(QWidget* control);

private:
    QWidget* _controls;
};

// A part of a page rebuilt only when what it shows changes, so that a Store notification
// that does not touch it (a download progress tick) leaves its widgets alone.
class RebuildingSection : public QWidget {
public:
    explicit RebuildingSection(QWidget* parent = nullptr);
    // Rebuilds the content through build when key differs from the last one shown.
    void show(const QByteArray& key, const std::function<void(QVBoxLayout*)>& build);

private:
    QVBoxLayout* _layout;
    QByteArray _key;
    bool _built = false;
};
