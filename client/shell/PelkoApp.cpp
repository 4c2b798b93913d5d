#include "shell/PelkoApp.h"

#include "shell/PelkoAppState.h"

#include <QLocale>

PelkoApp::PelkoApp(std::shared_ptr<const Platform> platform, std::shared_ptr<Pickers> pickers)
    : _state(new PelkoAppState(std::move(platform), std::move(pickers), this)) {
    setWindowTitle(QStringLiteral("QIRO PELKO"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setCentralWidget(_state);
    resize(1280, 820);
    _state->initState();
}
