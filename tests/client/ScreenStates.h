/*
 * Lists named screen states and the steps that bring a real window into them. A caller makes a
 * ScreenStates at some size, picks an entry of states() and calls its enter with that object. The
 * steps write to the Store and to the window's fields directly, then show() rebuilds the window
 * and lets events run. States with a dialog go on to press a button and wait for the dialog to
 * appear.
 */
#pragma once

#include "TempPlatform.h"
#include "WindowDriver.h"
#include "core/Store.h"
#include "shell/Navigation.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

// The window in local mode, shown at a size, brought into one of the states a user reaches:
// every page signed out and signed in with rights, a job and a download, every console tab,
// and the main dialogs over them.
struct ScreenStates {
    // The fixture is passed to enter rather than captured, so one list serves windows of different
    // sizes.
    struct State {
        const char* name;
        std::function<void(ScreenStates&)> enter;
    };

    std::shared_ptr<TempPlatform> platform = std::make_shared<TempPlatform>();
    std::unique_ptr<PelkoAppState> app;
    // Stands on no window until the constructor has made one.
    WindowDriver driver{nullptr};

    explicit ScreenStates(QSize size) {
        app = std::make_unique<PelkoAppState>(platform);
        app->resize(size);
        app->show();
        app->initState();
        driver = WindowDriver(app.get(), 5000);
        settle();
    }

    Store& store() const { return *app->store; }
    static void settle(int ms = 60) { QTest::qWait(ms); }

    // Giving a tab also signs an administrator in. Without a tab the console's fields stay as they
    // are, which is how "console sign-in" gets the console enabled but no token.
    void show(PageIndex page, std::optional<AdminTab> tab = std::nullopt) {
        if (tab) {
            store().adminEnabled = true;
            store().adminToken = QStringLiteral("adm");
            app->adminTab = *tab;
        }
        app->pageIndex = page;
        // Comes after the fields are set, because the rebuild is what puts them on the screen.
        app->build();
        settle();
    }

    // Needs a Store with at least one pack: the first becomes the running job, the last the
    // finished download. Both lists grow, so a second call on the same window would add a second
    // job and a second download.
    void signInWithRights() {
        store().username = QStringLiteral("reader");
        store().accessToken = QStringLiteral("token");
        store().owned.insert(QStringLiteral("orbit-02"));
        auto job = std::make_shared<Job>();
        job->pack = store().packs.first();
        job->token = QStringLiteral("tok-1");
        job->progress = 0.42;
        store().jobs.prepend(job);
        store().downloaded.append(
            {store().packs.last(), platform->root() + "/out", platform->root() + "/cache", {}});
        // The fields above were written directly, so the listeners have to be told by hand.
        store().notifyListeners();
    }

    // Presses a visible button of the window; the dialog it opens is the next state's subject.
    OverlayDialog* open(const QString& button, const QString& dialogName) {
        // A missing button gives null, just as a dialog that does not open fails the QVERIFY of
        // the calling state.
        QAbstractButton* pressed = driver.button(button);
        if (!pressed) return nullptr;
        pressed->click();
        return driver.waitForDialog(dialogName);
    }

    // Static, so that the names can be listed before a window exists.
    static QList<State> states() {
        using S = ScreenStates;
        return {
            {"home", [](S& s) { s.show(PageIndex::Home); }},
            {"explore", [](S& s) { s.show(PageIndex::Explore); }},
            {"explore nothing found",
             [](S& s) {
                 // Set before show(), whose rebuild then already filters by it.
                 s.app->searchQuery = QStringLiteral("没有这样的资源");
                 s.show(PageIndex::Explore);
             }},
            {"membership", [](S& s) { s.show(PageIndex::Membership); }},
            {"help", [](S& s) { s.show(PageIndex::Help); }},
            {"downloads signed in",
             [](S& s) {
                 s.signInWithRights();
                 s.show(PageIndex::Downloads);
             }},
            {"account signed in",
             [](S& s) {
                 s.signInWithRights();
                 s.show(PageIndex::Account);
             }},
            {"downloaded",
             [](S& s) {
                 s.signInWithRights();
                 s.show(PageIndex::Downloaded);
             }},
            {"console sign-in",
             [](S& s) {
                 s.store().adminEnabled = true;
                 s.show(PageIndex::Admin);
             }},
            {"console resources", [](S& s) { s.show(PageIndex::Admin, AdminTab::Resources); }},
            {"console codes", [](S& s) { s.show(PageIndex::Admin, AdminTab::Cards); }},
            {"console users", [](S& s) { s.show(PageIndex::Admin, AdminTab::Users); }},
            {"console operations", [](S& s) { s.show(PageIndex::Admin, AdminTab::Operations); }},
            {"console texts", [](S& s) { s.show(PageIndex::Admin, AdminTab::CustomTexts); }},
            {"console plans", [](S& s) { s.show(PageIndex::Admin, AdminTab::MembershipPlans); }},
            {"sign-in dialog",
             [](S& s) {
                 s.show(PageIndex::Home);
                 // A failing QVERIFY returns from this lambda alone: the failure is recorded, but
                 // the code that called enter carries on.
                 QVERIFY(s.open(QStringLiteral("登录 / 注册"), QStringLiteral("signInDialog")));
             }},
            {"pack editor",
             [](S& s) {
                 s.show(PageIndex::Admin, AdminTab::Resources);
                 QVERIFY(s.open(QStringLiteral("新建资源包"), QStringLiteral("packEditor")));
             }},
        };
    }
};
