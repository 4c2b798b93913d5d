#pragma once

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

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

// A button filled with a colour of its own.
QPushButton* coloredButton(const QString& icon, const QString& text, quint32 fill, quint32 foreground);
// The filled delete button: a bin on dark red, explained by its tooltip.
QPushButton* deleteButton(const QString& tooltip);
// A bare bin icon button, explained by its tooltip.
QPushButton* binButton(const QString& tooltip);

// A switch with its caption at the left.
QWidget* labelledSwitch(const QString& caption, QWidget* toggle);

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
