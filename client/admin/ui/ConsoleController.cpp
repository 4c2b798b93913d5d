/*
 * Fetches the console's rows through the store, puts them into the shared console state and then
 * calls setState on the shell. Lists that need only an assignment go through loadRows, which
 * awaits the request and hands the rows to a small function. Operations and custom texts have
 * their own bodies, because one joins two requests and the other fills editors. State is changed
 * only after the requests succeeded and the shell was found alive.
 */
#include "admin/ui/ConsoleController.h"

#include "admin/AdminRows.h"
#include "admin/ui/ConsoleState.h"
#include "admin/ui/TextController.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/DefaultTexts.h"
#include "shell/PelkoAppState.h"

#include <QPointer>
#include <QSet>

namespace {

using ApplyRows = void (*)(ConsoleState&, QList<Json>);

// The shell owns the controller and the console state: once it is gone, nothing may be touched.
QCoro::Task<> loadRows(QPointer<PelkoAppState> shell, ConsoleState* console, QCoro::Task<QList<Json>> request,
                       QString failurePrefix, ApplyRows apply) {
    // Awaiting inside the try turns a failed request into a message, and apply is then not
    // reached, which is how the old rows survive.
    try {
        QList<Json> rows = co_await std::move(request);
        // The console pointer is valid only while the shell lives, so this test has to stand
        // between the await and apply.
        if (!shell) co_return;
        apply(*console, std::move(rows));
        shell->setState();
    } catch (const std::exception& e) {
        if (shell) shell->showSnackBar(failurePrefix + textForm(e));
    }
}

} // namespace

ConsoleController::ConsoleController(PelkoAppState& app, ConsoleState& console)
    : _app(app), _console(console) {}

QCoro::Task<> ConsoleController::_loadOperations() {
    QPointer<PelkoAppState> shell(&_app);
    try {
        // Both or nothing: a dashboard fetched before the orders failed is dropped too.
        Json figures = co_await _app.store->adminDashboard();
        QList<Json> orders = co_await _app.store->adminOrders();
        if (!shell) co_return;
        _console.dashboard = std::move(figures);
        _console.adminOrders = std::move(orders);
        // Ticked ids that the new list no longer holds are dropped, so a later action cannot meet
        // an order that is not shown. With orders A and C loaded, the selection C, B, A becomes C,
        // A: the ticking order is kept.
        QSet<QString> listed;
        for (const Json& order : std::as_const(_console.adminOrders))
            listed.insert(textOf(order, "id"));
        _console.selectedOrders.removeIf([&](const QString& id) { return !listed.contains(id); });
        _app.setState();
    } catch (const std::exception& e) {
        if (shell) shell->showSnackBar(QStringLiteral("读取运营数据失败：") + textForm(e));
    }
}

QCoro::Task<> ConsoleController::_loadAdminUsers() {
    co_await loadRows(&_app, &_console, _app.store->adminUsers(), QStringLiteral("读取用户失败："),
                      [](ConsoleState& console, QList<Json> rows) {
                          console.adminUsers = std::move(rows);
                          // The flag tells an empty result from no load at all. It is set only
                          // together with rows, and a later failed reload does not take it back.
                          console.adminUsersLoaded = true;
                      });
}

QCoro::Task<> ConsoleController::_loadAdminMembershipPlans() {
    co_await loadRows(&_app, &_console, _app.store->adminMembershipPlans(),
                      QStringLiteral("读取会员规格失败："), [](ConsoleState& console, QList<Json> rows) {
                          console.adminPlans = std::move(rows);
                          console.adminPlansLoaded = true;
                      });
}

QCoro::Task<> ConsoleController::_loadFixedCards() {
    co_await loadRows(&_app, &_console, _app.store->fixedProductCards(),
                      QStringLiteral("读取商品固定卡密失败："), [](ConsoleState& console, QList<Json> rows) {
                          console.fixedCards = std::move(rows);
                          // The card page lists redemptions only once this flag is set.
                          console.fixedCardsLoaded = true;
                      });
}

// This list has no loaded flag, so an empty result and a list not yet loaded look the same in the
// console state.
QCoro::Task<> ConsoleController::_loadAdminCards() {
    co_await loadRows(&_app, &_console, _app.store->adminCards(), QStringLiteral("读取卡密状态失败："),
                      [](ConsoleState& console, QList<Json> rows) { console.adminCards = std::move(rows); });
}

// Goes by the keys of the default texts: a stored text wins, a key without one gets its default,
// and stored texts under other keys are passed over. A successful load sets each editor anew, over
// anything typed but not saved.
QCoro::Task<> ConsoleController::_loadCustomTextsAdmin() {
    QPointer<PelkoAppState> shell(&_app);
    try {
        const QMap<QString, QString> texts = co_await _app.store->adminCustomTexts();
        if (!shell) co_return;
        // Editors live as long as the shell; the editor page shows them when it is built.
        for (const auto& [key, defaultText] : defaultTexts()) {
            QPointer<QPlainTextEdit>& controller = _console.textControllers[key];
            // An existing editor is reused, so the form keeps the same objects across reloads and
            // need not be rebuilt. The QPointer reads as null once its editor was deleted, and a
            // new one is made then.
            if (!controller) controller = new TextController();
            // The cast relies on each entry having been created as a TextController, as above.
            // Putting a plain QPlainTextEdit into the map would break it.
            static_cast<TextController*>(controller.data())->setText(texts.value(key, defaultText));
        }
        _console.customTextsLoaded = true;
        _app.setState();
    } catch (const std::exception& e) {
        if (shell) shell->showSnackBar(QStringLiteral("读取自定义文案失败：") + textForm(e));
    }
}

QCoro::Task<> ConsoleController::_exportCards() {
    QPointer<PelkoAppState> shell(&_app);
    // Both loads report their own failures; the export goes on with the lists as they are.
    co_await _loadAdminCards();
    if (!shell) co_return;
    co_await _loadFixedCards();
    if (!shell) co_return;
    // exportCards is a plain call without a suspension, so the shell tested just above is still
    // there for either message.
    try {
        const QString path = _app.store->exportCards(_console.fixedCards, _console.adminCards);
        _app.showSnackBar(QStringLiteral("卡密已导出到桌面：") + path);
    } catch (const std::exception& e) {
        _app.showSnackBar(QStringLiteral("导出失败：") + textForm(e));
    }
}
