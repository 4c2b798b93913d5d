#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// A modal dialog drawn over the whole window: a dimmed barrier with a centred panel.
// Pressing the barrier dismisses it with 0, exactly like a cancel button.
// Open it with open() and await finished(); never run a nested event loop.
class OverlayDialog : public QWidget {
    Q_OBJECT

  public:
    // host: the window the barrier covers.
    explicit OverlayDialog(QWidget* host, int panelWidth = 420);

    // Title line at the top of the panel (empty: none).
    void setTitle(const QString& title);
    // The panel's content column, between the title and the button row.
    QVBoxLayout* content() const { return _content; }
    // The button row at the bottom right of the panel.
    QHBoxLayout* buttons() const { return _buttons; }
    QFrame* panel() const { return _panel; }

    // A wrapped line of soft white text at the end of the content column.
    class QLabel* addMessage(const QString& text);
    // The flat "取消" button at the end of the button row; it closes the dialog with 0.
    class QPushButton* addCancelButton();
    // A button of a theme variant ("filled", "tonal", ...) at the end of the button row.
    class QPushButton* addButton(const QString& label, const char* variant, const QString& objectName = {});

    // The button Enter presses (drawn as the default); without one, the last of the row.
    void setDefaultButton(class QPushButton* button);
    class QPushButton* defaultButton() const;

    void open();
    // Closes the dialog with a result and deletes it later.
    void done(int result);
    // Opens the dialog and completes with its result.
    QCoro::Task<int> exec();

  Q_SIGNALS:
    void finished(int result);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void placePanel();
    void focusFirstField();

    QWidget* _host;
    class QScrollArea* _scroll;
    QFrame* _panel;
    int _panelWidth;
    QPointer<QPushButton> _defaultButton;
    class QLabel* _title;
    QVBoxLayout* _content;
    QHBoxLayout* _buttons;
    bool _finished = false;
};
