/*
 * Starts the command as a process that outlives the client.
 */
#include "platform/OpenCommand.h"

#include <QProcess>

bool OpenCommand::startDetached() const {
    return QProcess::startDetached(program, arguments);
}
