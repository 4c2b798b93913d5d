#include "shell/PelkoApp.h"

#include "core/Store.h"
#include "shell/PelkoAppState.h"
#include "shell/TopBar.h"
#include "shell/WindowFit.h"

#include <QLocale>
#include <QShowEvent>
#include <QTimer>

PelkoApp::PelkoApp(std::shared_ptr<const Platform> platform, std::shared_ptr<Pickers> pickers,
                   std::unique_ptr<CatalogPrefetch> startCatalog)
    : _state(new PelkoAppState(std::move(platform), std::move(pickers), this)) {
    setWindowTitle(QStringLiteral("QIRO PELKO"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setCentralWidget(_state);
    fitToScreen(this);
    _firstSize = size();
    if (startCatalog) _state->store->offerStartCatalog(std::move(startCatalog));
    _state->initState();
}

void PelkoApp::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_fittedWithFrame || event->spontaneous()) return;
    _fittedWithFrame = true;
    // Typing goes to the search field from the start, rather than to the first menu entry.
    _state->topBar()->searchField()->setFocus(Qt::OtherFocusReason);
    // The frame is known once the window system has placed the window; a size asked for
    // before then leaves no room for the title bar.
    QTimer::singleShot(0, this, [this] {
        if (size() == _firstSize && frameGeometry().size() != size()) fitToScreen(this);
    });
}
