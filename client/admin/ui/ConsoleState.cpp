/*
 * Deletes the text editors that still exist, as a QPointer gives null for one already gone, and
 * empties the map so that a second call finds nothing.
 */
#include "admin/ui/ConsoleState.h"

#include <QPlainTextEdit>

ConsoleState::~ConsoleState() {
    deleteTextControllers();
}

void ConsoleState::deleteTextControllers() {
    for (const QPointer<QPlainTextEdit>& controller : std::as_const(textControllers))
        delete controller.data();
    textControllers.clear();
}
