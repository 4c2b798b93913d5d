#include "admin/AdminRows.h"
#include "admin/ui/TextController.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/DefaultTexts.h"
#include "shell/PelkoAppState.h"

#include <QPointer>
#include <QSet>

// The console tab loads of the operation pages. Each keeps the old rows when it fails and
// reports the failure itself; results reach the shell only while it still exists.

namespace {

using ApplyRows = void (*)(PelkoAppState&, QList<Json>);

QCoro::Task<> loadRows(QPointer<PelkoAppState> app, QCoro::Task<QList<Json>> request, QString failurePrefix,
                       ApplyRows apply) {
    try {
        QList<Json> rows = co_await std::move(request);
        if (!app) co_return;
        apply(*app, std::move(rows));
        app->setState();
    } catch (const std::exception& e) {
        if (app) app->showSnackBar(failurePrefix + textForm(e));
    }
}

} // namespace

QCoro::Task<> PelkoAppState::_loadOperations() {
    QPointer<PelkoAppState> self(this);
    try {
        // Both or nothing: a dashboard fetched before the orders failed is dropped too.
        Json figures = co_await store->adminDashboard();
        QList<Json> orders = co_await store->adminOrders();
        if (!self) co_return;
        dashboard = std::move(figures);
        adminOrders = std::move(orders);
        QSet<QString> listed;
        for (const Json& order : std::as_const(adminOrders))
            listed.insert(textOf(order, "id"));
        selectedOrders.removeIf([&](const QString& id) { return !listed.contains(id); });
        setState();
    } catch (const std::exception& e) {
        if (self) showSnackBar(QStringLiteral("读取运营数据失败：") + textForm(e));
    }
}

QCoro::Task<> PelkoAppState::_loadAdminUsers() {
    co_await loadRows(this, store->adminUsers(), QStringLiteral("读取用户失败："),
                      [](PelkoAppState& app, QList<Json> rows) {
                          app.adminUsers = std::move(rows);
                          app.adminUsersLoaded = true;
                      });
}

QCoro::Task<> PelkoAppState::_loadAdminMembershipPlans() {
    co_await loadRows(this, store->adminMembershipPlans(), QStringLiteral("读取会员规格失败："),
                      [](PelkoAppState& app, QList<Json> rows) {
                          app.adminPlans = std::move(rows);
                          app.adminPlansLoaded = true;
                      });
}

QCoro::Task<> PelkoAppState::_loadFixedCards() {
    co_await loadRows(this, store->fixedProductCards(), QStringLiteral("读取商品固定卡密失败："),
                      [](PelkoAppState& app, QList<Json> rows) {
                          app.fixedCards = std::move(rows);
                          app.fixedCardsLoaded = true;
                      });
}

QCoro::Task<> PelkoAppState::_loadAdminCards() {
    co_await loadRows(this, store->adminCards(), QStringLiteral("读取卡密状态失败："),
                      [](PelkoAppState& app, QList<Json> rows) { app.adminCards = std::move(rows); });
}

QCoro::Task<> PelkoAppState::_loadCustomTextsAdmin() {
    QPointer<PelkoAppState> self(this);
    try {
        const QMap<QString, QString> texts = co_await store->adminCustomTexts();
        if (!self) co_return;
        // Controllers live as long as the shell; the editor page shows them when it is built.
        for (const auto& [key, defaultText] : defaultTexts()) {
            QPointer<QPlainTextEdit>& controller = textControllers[key];
            if (!controller) controller = new TextController();
            static_cast<TextController*>(controller.data())->setText(texts.value(key, defaultText));
        }
        customTextsLoaded = true;
        setState();
    } catch (const std::exception& e) {
        if (self) showSnackBar(QStringLiteral("读取自定义文案失败：") + textForm(e));
    }
}

QCoro::Task<> PelkoAppState::_exportCards() {
    QPointer<PelkoAppState> self(this);
    // Both loads report their own failures; the export goes on with the lists as they are.
    co_await _loadAdminCards();
    if (!self) co_return;
    co_await _loadFixedCards();
    if (!self) co_return;
    try {
        const QString path = store->exportCards(fixedCards, adminCards);
        showSnackBar(QStringLiteral("卡密已导出到桌面：") + path);
    } catch (const std::exception& e) {
        showSnackBar(QStringLiteral("导出失败：") + textForm(e));
    }
}
