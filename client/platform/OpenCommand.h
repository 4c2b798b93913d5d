#pragma once

#include <QString>
#include <QStringList>

// A program and its arguments, started apart from the client to show a folder or an address.
struct OpenCommand {
    QString program;
    QStringList arguments;

    // False when the program could not be started.
    bool startDetached() const;
};
