#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QFileDialog;
class QLineEdit;
class OverlayDialog;
class PackCard;
class SnackBar;

// Drives a real window as a person would: it looks only at what is visible, clicks buttons
// and painted card buttons with the mouse, types with the keyboard, answers the real file
// pickers through their own fields and buttons, and waits for what the window shows next.
// Every lookup that fails reports what was visible instead, so a failing step says why.
class WindowDriver {
  public:
    explicit WindowDriver(QWidget* window, int timeoutMs = 20000);

    // --- Looking -----------------------------------------------------------------------
    // The visible widget of type T with this object name below root (the window when null).
    template <typename T> T* find(const QString& objectName, QWidget* root = nullptr) const {
        for (T* widget : (root ? root : _window.data())->findChildren<T*>(objectName))
            if (widget->isVisible()) return widget;
        return nullptr;
    }
    // The visible button below root whose text, without its leading icon glyph, is label.
    QAbstractButton* button(const QString& label, QWidget* root = nullptr) const;
    // Every visible text of labels and buttons below root, in widget order.
    QStringList visibleTexts(QWidget* root = nullptr) const;
    // The pack card of the visible page that shows this pack id.
    PackCard* card(const QString& packId) const;
    // The dialog open now with this object name (dialogs that closed are hidden before they go).
    OverlayDialog* dialog(const QString& objectName) const;
    // The visible one-line field below root named by this caption.
    QLineEdit* field(const QString& caption, QWidget* root = nullptr) const;

    // --- Acting ------------------------------------------------------------------------
    // Clicks the visible button; fails the test when there is none.
    void click(const QString& label, QWidget* root = nullptr) const;
    void click(QAbstractButton* button) const;
    // Clicks the card's painted button for a download, redemption or purchase.
    void clickCardButton(PackCard* card, int action) const;
    // Chooses the side navigation's entry with this text, opening its group first when needed.
    void navigate(const QString& entry) const;
    // Focuses the field (a line or a text box) and types the text after clearing it.
    void type(QWidget* field, const QString& text) const;

    // --- Pictures for people to look at -----------------------------------------------
    // Saves the window (or one widget of it) as it looks once its layouts settled, as
    // <name>.png in the folder PELKO_PNG_DIR names, or else in "screenshots" beside the suite.
    void screenshot(const QString& name, QWidget* widget = nullptr) const;

    // --- The real file pickers -----------------------------------------------------------
    // The file or folder picker the program opened, once it is on screen; null after the time-out.
    QFileDialog* waitForPicker() const;
    // Types the path into the picker's name field and presses its accept button.
    void choose(QFileDialog* picker, const QString& path) const;
    // Presses the picker's cancel button.
    void cancel(QFileDialog* picker) const;
    // The picker's accept and cancel buttons as they read on screen.
    static QStringList pickerButtonTexts(QFileDialog* picker);

    // --- Waiting -----------------------------------------------------------------------
    // Until the snack bar shows exactly this message on screen.
    bool waitForSnack(const QString& message) const;
    // Until some visible label or button below root reads exactly this text.
    bool waitForText(const QString& text, QWidget* root = nullptr) const;
    // Until the dialog with this object name is open; null after the time-out.
    OverlayDialog* waitForDialog(const QString& objectName) const;
    // Until the predicate holds.
    bool waitFor(const std::function<bool()>& condition) const;
    // What the snack bar shows now (empty when hidden).
    QString snackOnScreen() const;

  private:
    // Every widget of class T in the window, for classes drawn by hand without a meta-object.
    template <typename T> QList<T*> widgetsOf() const {
        QList<T*> found;
        for (QWidget* widget : _window->findChildren<QWidget*>())
            if (auto* match = dynamic_cast<T*>(widget)) found << match;
        return found;
    }

    QPointer<QWidget> _window;
    int _timeoutMs;
};
