#include "shell/PelkoApp.h"

#include "core/Store.h"
#include "shell/PelkoAppState.h"

#include <QLocale>

PelkoApp::PelkoApp(std::shared_ptr<const Platform> platform, std::shared_ptr<Pickers> pickers,
                   std::unique_ptr<CatalogPrefetch> startCatalog)
    : _state(new PelkoAppState(std::move(platform), std::move(pickers), this)) {
    setWindowTitle(QStringLiteral("QIRO PELKO"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setCentralWidget(_state);
    resize(1280, 820);
    if (startCatalog) _state->store->offerStartCatalog(std::move(startCatalog));
    _state->initState();
}
