/*
 * Assembles the window's frame and keeps it in step with the Store. The constructor builds the
 * widgets, and initState then subscribes to the Store, starts the loads and draws the first frame.
 * From then on user actions and Store notifications change state and call setState, which queues a
 * single build. Loads are coroutines that may resume after the shell is disposed, so redraws check
 * the disposed flag first.
 */
#include "shell/PelkoAppState.h"

#include "admin/ui/ConsoleState.h"
#include "core/Async.h"
#include "core/Store.h"
#include "platform/ui/Pickers.h"
#include "shell/BottomNavBar.h"
#include "shell/DefaultTexts.h"
#include "shell/Page.h"
#include "shell/PlainTextGuard.h"
#include "shell/SideNav.h"
#include "shell/SnackBar.h"
#include "shell/TopBar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

PelkoAppState::PelkoAppState(std::shared_ptr<const Platform> platform, std::shared_ptr<Pickers> pickers,
                             QWidget* parent)
    : QWidget(parent), store(new Store(std::move(platform), this)), navigatorKey(this),
      messengerKey(new SnackBar(this)), _pickers(pickers ? std::move(pickers) : std::make_shared<Pickers>()),
      _consoleState(std::make_unique<ConsoleState>()) {
    PlainTextGuard::install();
    setObjectName(QStringLiteral("appRoot"));
    setAttribute(Qt::WA_StyledBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sideNav = new SideNav(*this, this);
    _navSlot = new QVBoxLayout();
    _navSlot->setContentsMargins(12, 12, 0, 12);
    _navSlot->addWidget(_sideNav);
    row->addLayout(_navSlot);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _topBar = new TopBar(*this, this);
    column->addWidget(_topBar);
    _stack = new QStackedWidget(this);
    column->addWidget(_stack, 1);
    QList<BottomNavBar::Destination> destinations;
    for (const BottomDestination& destination : bottomDestinations())
        destinations.append({destination.icon, destination.label});
    _bottomBar = new BottomNavBar(
        destinations, [this](int i) { _navigateTo(bottomDestinations()[i].page); }, this);
    column->addWidget(_bottomBar);
    row->addLayout(column, 1);

    connect(store, &Store::followUpFailed, this, &PelkoAppState::showSnackBar);
    // Comes last because the controllers receive the shell itself, which by now has its Store,
    // bars and page stack.
    _areas = composeAreas(*this);
}

PelkoAppState::~PelkoAppState() {
    dispose();
}

void PelkoAppState::initState() {
    // Progress alone moves only the queue's cards, which the downloads page redraws itself.
    _listenerId =
        store->addListener([this] { _onStoreChanged(); }, ~StoreDomains(StoreDomain::DownloadProgress));
    launch(_initialLoad(), "initial load");
    launch(store->loadDownloadedItems(), "download history");
    launch(store->checkForUpdate(), "update check");
    backgroundTimer = new QTimer(this);
    backgroundTimer->setInterval(20000);
    connect(backgroundTimer, &QTimer::timeout, this,
            [this] { launch(_backgroundTick(), "background tick"); });
    backgroundTimer->start();
    // Draws directly instead of queueing, so the first page exists when initState returns.
    build();
}

void PelkoAppState::dispose() {
    // The destructor calls this as well, so a second run must do nothing.
    if (_disposed) return;
    _disposed = true;
    // Both checks cover a shell disposed before initState ran: the timer is still null and the
    // listener id still 0.
    if (backgroundTimer) backgroundTimer->stop();
    if (_listenerId) store->removeListener(_listenerId);
    _consoleState->deleteTextControllers();
}

QString PelkoAppState::t(const QString& key) const {
    return store->text(key, defaultTextFor(key));
}

void PelkoAppState::_navigateTo(PageIndex index) {
    pageIndex = index;
    setState();
    // The redraw is queued with the data already held; what the refresh brings is drawn through
    // later Store notifications.
    launch(_silentRefresh(), "silent refresh");
}

void PelkoAppState::_openAdminTab(AdminTab tab) {
    pageIndex = PageIndex::Admin;
    adminTab = tab;
    setState();
    launch(_runAdminTabLoads(tab, AdminLoadMoment::TabChosen), "administration tab load");
}

QCoro::Task<> PelkoAppState::_runAdminTabLoads(AdminTab tab, AdminLoadMoment moment) {
    const NavRow* row = navRowFor(tab);
    // A tab without a navigation row has nothing to load.
    if (!row) co_return;
    const std::vector<NavLoad>& loads =
        moment == AdminLoadMoment::TabChosen ? row->whenChosen : row->eachTick;
    // The loads run one after another, so an exception from one skips the rest and reaches the
    // caller.
    for (const NavLoad& load : loads)
        co_await load(*this);
}

QCoro::Task<> PelkoAppState::_silentRefresh() {
    // The first failing step ends the refresh; the rest wait for the next one.
    try {
        // The catalogue is left out while the console is enabled; the other steps run either way.
        if (!store->adminEnabled) co_await store->loadCloudCatalog();
        co_await store->refreshAccount();
        co_await store->loadAccountHistory();
        co_await store->loadTickets();
        co_await store->loadCustomTexts();
        co_await store->loadMembershipPlans();
    } catch (const std::exception&) {
    }
}

QCoro::Task<> PelkoAppState::_initialLoad() {
    // The three loads run together; each is awaited so none is left behind.
    QCoro::Task<> loads[] = {store->loadCloudCatalog(), store->loadCustomTexts(),
                             store->loadMembershipPlans()};
    bool failed = false;
    for (QCoro::Task<>& load : loads) {
        try {
            co_await std::move(load);
        } catch (const std::exception&) {
            // Only noted here, so the loop still awaits the remaining loads. One failure is enough
            // to skip the refresh below, and the next background tick tries again.
            failed = true;
        }
    }
    if (!failed) co_await _silentRefresh();
}

QCoro::Task<> PelkoAppState::_backgroundTick() {
    // The shell may be deleted while the refresh is suspended. The pointer must be tested before
    // _disposed, since reading that member of a deleted object is undefined.
    QPointer<PelkoAppState> self(this);
    co_await _silentRefresh();
    if (!self || _disposed) co_return;
    // Tab loads run only with the console enabled, a token present and the administration page
    // selected, so other pages cause no administration traffic.
    if (store->adminEnabled && store->adminToken && pageIndex == PageIndex::Admin) {
        try {
            co_await _runAdminTabLoads(adminTab, AdminLoadMoment::BackgroundTick);
        } catch (const std::exception&) {
        }
    }
}

void PelkoAppState::_onStoreChanged() {
    if (!_disposed) setState();
}

// Builds a page on its first visit and hands it to the stack, which becomes its parent; later
// visits get the same object.
Page* PelkoAppState::pageAt(PageIndex index) {
    if (!_pages.contains(index)) {
        Page* page = createPage(index, *this);
        _pages.insert(index, page);
        _stack->addWidget(page);
    }
    return _pages.value(index);
}

Page* PelkoAppState::_page() {
    // pageIndex itself stays unchanged when the table substitutes the home page, so the
    // administration page appears by itself once the console is enabled.
    return pageAt(pageTableEntry(pageIndex, store->adminEnabled));
}

void PelkoAppState::setState() {
    if (_redrawPending || _disposed) return;
    _redrawPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before build, so a setState made during the drawing queues another redraw
            // instead of being lost.
            _redrawPending = false;
            if (!_disposed) build();
        },
        Qt::QueuedConnection);
}

bool PelkoAppState::narrowLayout() const {
    // 850 is still narrow, 851 is wide.
    return width() <= 850;
}

void PelkoAppState::build() {
    const bool narrow = narrowLayout();
    _sideNav->setVisible(!narrow);
    _navSlot->setContentsMargins(narrow ? QMargins() : QMargins(12, 12, 0, 12));
    _bottomBar->setVisible(narrow);
    // Lifts snack bars above the bottom bar, which takes up space only in the narrow layout.
    messengerKey->setBottomInset(narrow ? _bottomBar->height() : 0);
    _bottomBar->setHighlighted(bottomDestinationFor(pageIndex));
    Page* page = _page();
    _stack->setCurrentWidget(page);
    page->refresh();
    if (!narrow) _sideNav->refresh();
    _topBar->refresh();
}

void PelkoAppState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Equal values mean the layout is out of date. Shrinking from 900 to 840 leaves the side
    // navigation visible while narrow is true, so a redraw is queued; from 900 to 880 they differ
    // and nothing happens.
    if (_sideNav->isVisible() == narrowLayout()) setState();
}

void PelkoAppState::showSnackBar(const QString& message) {
    messengerKey->show(message);
}
