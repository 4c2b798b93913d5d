#pragma once

#include "core/OrderedJson.h"
#include "core/Records.h"
#include "platform/Platform.h"
#include "shell/Navigation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class BottomNavBar;
class Page;
class Pickers;
class QPlainTextEdit;
class QStackedWidget;
class SideNav;
class SnackBar;
class Store;
class TopBar;

// When the loads of an administration tab run.
enum class AdminLoadMoment { TabChosen, BackgroundTick };

// The shell's state: it owns the Store and the navigation state, refreshes data in the
// background, redraws on every Store notification and lays the window out by its width.
// Screens are page classes; cross-screen actions and the shared helpers live here.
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
    QList<Json> adminCards;
    QList<Json> fixedCards;
    bool fixedCardsLoaded = false;
    QList<Json> adminUsers;
    bool adminUsersLoaded = false;
    std::optional<Json> dashboard;
    QList<Json> adminOrders;
    QStringList selectedOrders; // order ids, in ticking order
    QList<Json> adminTickets;
    bool adminTicketsLoaded = false;
    QMap<QString, QPointer<QPlainTextEdit>> textControllers;
    bool customTextsLoaded = false;
    QList<Json> adminPlans;
    bool adminPlansLoaded = false;
    AdminTab adminTab = AdminTab::Resources;
    QTimer* backgroundTimer = nullptr;

    // --- Lifecycle ---------------------------------------------------------------------
    // Starts the loads, the history, the update check and the 20-second timer.
    void initState();
    // Stops the timer and leaves the Store; nothing redraws afterwards.
    void dispose();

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

    // --- Actions other screens call ------------------------------------------------------
    QCoro::Task<> _login();
    QCoro::Task<> _purchase(Pack pack);
    QCoro::Task<> _redeem();
    QCoro::Task<> _download(Pack pack);
    QCoro::Task<> _publishUpdateDialog();

    // --- Administration tab loads ------------------------------------------------------
    QCoro::Task<> _loadAdminTickets();
    QCoro::Task<> _loadAdminCards();
    QCoro::Task<> _loadFixedCards();
    QCoro::Task<> _loadAdminUsers();
    QCoro::Task<> _loadOperations();
    QCoro::Task<> _loadCustomTextsAdmin();
    QCoro::Task<> _loadAdminMembershipPlans();

    // --- Administrator ticket desk -----------------------------------------------------
    QCoro::Task<> _adminTicketDialog(Json ticket);
    QCoro::Task<> _deleteAdminTicket(QString ticketId);

    // --- Administration operations -----------------------------------------------------
    // Reloads both code lists, then writes them to the export file on the desktop.
    QCoro::Task<> _exportCards();
    // --- Account and purchasing --------------------------------------------------------
    // Shows the payment QR code of an order the gateway created.
    QCoro::Task<> _showPayment(Json order);
    // --- Help desk ---------------------------------------------------------------------
    // The panel of one message in the administrators' ticket dialog.
    QWidget* _ticketMessage(const Json& message);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    Page* pageAt(PageIndex index);

    std::shared_ptr<Pickers> _pickers;
    QMap<PageIndex, Page*> _pages;
    QStackedWidget* _stack = nullptr;
    SideNav* _sideNav = nullptr;
    TopBar* _topBar = nullptr;
    BottomNavBar* _bottomBar = nullptr;
    int _listenerId = 0;
    bool _redrawPending = false;
    bool _disposed = false;
};
