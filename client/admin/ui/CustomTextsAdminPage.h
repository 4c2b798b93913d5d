#pragma once

#include "shell/Page.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

class ConsoleController;
class ConsoleState;
class Empty;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Console tab 4: the editor of the interface texts administrators may override. The
// fields are the shell's text controllers, so what was typed survives leaving the tab.
class CustomTextsAdminPage : public ScrollingPage {
  public:
    CustomTextsAdminPage(PelkoAppState& app, ConsoleController& console);
    void refresh() override;

    // Sends every key's text, trimmed, then reloads the live texts.
    QCoro::Task<> _saveCustomTextsAdmin();

  private:
    // Places the shell's controllers into the form; again only when they were replaced.
    void placeFields();
    QWidget* field(const QString& key, QPlainTextEdit* controller);

    ConsoleController& _console;
    ConsoleState& _consoleState;
    QLabel* _title;
    QPushButton* _save;
    Empty* _loading;
    QWidget* _fields;
    QList<QPointer<QPlainTextEdit>> _placed;
};
