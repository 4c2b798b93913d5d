/*
 * Runs a helper script once per action, always on the same temporary folder, and waits for it;
 * what "start" prints, trimmed, becomes the server's URL.
 */
#include "OwnPostgres.h"

#include <QProcess>

#include <stdexcept>

OwnPostgres::OwnPostgres() {
    _url = run("start");
}

OwnPostgres::~OwnPostgres() {
    run("stop");
}

void OwnPostgres::restart() {
    down();
    up();
}

void OwnPostgres::down() {
    run("down");
}

void OwnPostgres::up() {
    run("up");
}

void OwnPostgres::crashAndRestart() {
    run("crash");
    run("up");
}

std::string OwnPostgres::run(const char* action) {
    QProcess script;
    script.start(PELKO_POSTGRES_TEST_SERVER, {action, _dir.path()});
    // waitForFinished() is also false when the script could not be started, so that case throws as
    // well.
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        throw std::runtime_error(std::string("postgres-test-server ") + action +
                                 " failed: " + script.readAllStandardError().toStdString());
    return script.readAllStandardOutput().trimmed().toStdString();
}
