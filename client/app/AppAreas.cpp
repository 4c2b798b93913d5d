#include "app/AppAreas.h"

#include "core/Async.h"
#include "shell/PelkoAppState.h"
#include "shell/TopBar.h"

AppAreas::AppAreas(PelkoAppState& app)
    : QObject(&app), purchases(app), downloads(app), ticketDesk(app, app.consoleState()),
      console(app, app.consoleState()) {
    // The top bar belongs to the shell; what its buttons start belongs to the areas.
    connect(app.topBar(), &TopBar::signInRequested, this, [this] { launch(purchases._login(), "sign-in"); });
    connect(app.topBar(), &TopBar::publishUpdateRequested, this,
            [this] { launch(console._publishUpdateDialog(), "publish update"); });
}

AppAreas* composeAreas(PelkoAppState& app) {
    return new AppAreas(app);
}
