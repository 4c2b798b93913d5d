#pragma once

#include "platform/Platform.h"
#include "shell/Navigation.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppAreas;
class BottomNavBar;
class ConsoleState;
class Page;
class Pickers;
class QStackedWidget;
class SideNav;
class SnackBar;
class Store;
class TopBar;

// When the loads of an administration tab run.
enum class AdminLoadMoment { TabChosen, BackgroundTick };

// The shell's state: it owns the Store, the navigation state and the console state, refreshes
// data in the background, redraws on every Store notification and lays the window out by its
// width. Screens are page classes; their actions live in the controllers of their areas.
class PelkoAppState : public QWidget {
    Q_OBJECT

  public:
    explicit PelkoAppState(std::shared_ptr<const Platform> platform = Platform::system(),
                           std::shared_ptr<Pickers> pickers = nullptr, QWidget* parent = nullptr);
    ~PelkoAppState() override;

    // --- State, in this order ----------------------------------------------------------
    Store* const store;
    QWidget* const navigatorKey;  // every dialog opens over this widget
    SnackBar* const messengerKey; // every snack bar is shown through it
    PageIndex pageIndex = PageIndex::Home;
    QString sourceFilter = QStringLiteral("all");
    QString searchQuery;
    AdminTab adminTab = AdminTab::Resources;
    QTimer* backgroundTimer = nullptr;

    // --- Lifecycle ---------------------------------------------------------------------
    // Starts the loads, the history, the update check and the 20-second timer.
    void initState();
    // Stops the timer and leaves the Store; nothing redraws afterwards.
    void dispose();
    // Whether dispose() ran: loads that finish afterwards drop their results.
    bool disposed() const { return _disposed; }

    // --- Texts and navigation ----------------------------------------------------------
    // The interface text for a key: an administrator's override, the built-in default, or the key.
    QString t(const QString& key) const;
    void _navigateTo(PageIndex index);
    // Opens the administration page on a tab and starts the loads of that tab.
    void _openAdminTab(AdminTab tab);
    QCoro::Task<> _silentRefresh();
    QCoro::Task<> _initialLoad();
    QCoro::Task<> _backgroundTick();
    // The loads of an administration tab for the moment, each waited for.
    QCoro::Task<> _runAdminTabLoads(AdminTab tab, AdminLoadMoment moment);
    void _onStoreChanged();
    // The page for pageIndex.
    Page* _page();

    // --- Drawing -----------------------------------------------------------------------
    // Schedules one redraw of the frame; many calls in one event-loop turn draw once.
    void setState();
    // Draws the frame now: layout for the width, the current page, navigation and top bar.
    void build();
    bool narrowLayout() const;
    BottomNavBar* bottomBar() const { return _bottomBar; }
    SideNav* sideNav() const { return _sideNav; }
    TopBar* topBar() const { return _topBar; }
    Pickers& pickers() const { return *_pickers; }

    // --- Shared helpers ----------------------------------------------------------------
    void showSnackBar(const QString& message);
    // A section header row; a label without an action draws a disabled button.
    QWidget* _header(const QString& title, const std::optional<QString>& actionLabel = std::nullopt,
                     std::function<void()> onAction = {});
    // A figure tile.
    QWidget* _metric(const QString& value, const QString& label);
    // Yuan without decimals when whole, otherwise with exactly two.
    static QString _money(double amount);
    // Yes/no dialog; true only for "确认".
    QCoro::Task<bool> _confirm(QString title, QString message);

    // --- What the shell hands out -------------------------------------------------------
    // The console's rows; they outlive the tab screens.
    ConsoleState& consoleState() const { return *_consoleState; }
    // The area controllers, made by composeAreas.
    AppAreas& areas() const { return *_areas; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    Page* pageAt(PageIndex index);

    std::shared_ptr<Pickers> _pickers;
    std::unique_ptr<ConsoleState> _consoleState;
    AppAreas* _areas = nullptr; // a child of the shell
    QMap<PageIndex, Page*> _pages;
    QStackedWidget* _stack = nullptr;
    SideNav* _sideNav = nullptr;
    class QVBoxLayout* _navSlot = nullptr; // the side navigation's margins, none while it is hidden
    TopBar* _topBar = nullptr;
    BottomNavBar* _bottomBar = nullptr;
    int _listenerId = 0;
    bool _redrawPending = false;
    bool _disposed = false;
};

// Builds the area controllers of a shell, as its child. Defined by the window's composition
// (app/), which knows the areas and their pages; the shell includes none of them.
AppAreas* composeAreas(PelkoAppState& app);
