#pragma once

#include "AsyncTest.h"
#include "core/Async.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/Store.h"
#include "platform/ui/Pickers.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <deque>

// Pickers that answer what the test queued, in order; an empty queue answers "cancelled".
class ScriptedPickers : public Pickers {
public:
    std::deque<std::optional<QString>> images;
    std::deque<QStringList> fileSets;

    QCoro::Task<std::optional<QString>> pickImageFile(QWidget*) override
    {
        std::optional<QString> answer;
        if (!images.empty()) {
            answer = images.front();
            images.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<QStringList> pickFiles(QWidget*) override
    {
        QStringList answer;
        if (!fileSets.empty()) {
            answer = fileSets.front();
            fileSets.pop_front();
        }
        co_return answer;
    }
};

// A shell with the console enabled and an administrator signed in, whose gateway is the
// test peer (through the configuration at the fixed path).
struct AdminConsoleFixture {
    TestPeer& peer;
    std::shared_ptr<TempPlatform> platform = std::make_shared<TempPlatform>();
    std::shared_ptr<ScriptedPickers> pickers = std::make_shared<ScriptedPickers>();
    std::unique_ptr<PelkoAppState> app;

    explicit AdminConsoleFixture(TestPeer& testPeer, bool cloudConfig = true) : peer(testPeer)
    {
        peer.clearRequests();
        if (cloudConfig)
            platform->writeFile("Wendmoor/data/client_config.json",
                                "{\"api_mode\":\"cloud\",\"admin_enabled\":true,\"gateway_url\":\"" +
                                    peer.baseUrl().toUtf8() + "\"}");
        app = std::make_unique<PelkoAppState>(platform, pickers);
        app->resize(1280, 900);
        app->store->adminEnabled = true;
        app->store->adminToken = QStringLiteral("adm");
        app->pageIndex = PageIndex::Admin;
        app->show();
        app->build();
    }

    Store& store() const { return *app->store; }
    QStringList snacks() const { return app->messengerKey->history(); }
    QString lastSnack() const { return snacks().isEmpty() ? QString() : snacks().last(); }

    template<typename T = QWidget>
    T* find(const QString& name) const
    {
        return app->findChild<T*>(name);
    }
    // The dialog open now with this object name (dialogs that closed are hidden before they go).
    OverlayDialog* openDialog(const QString& name) const
    {
        for (OverlayDialog* dialog : app->findChildren<OverlayDialog*>(name)) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // Lets queued work run: redraws, launched tasks, loopback requests.
    static void settle(int ms = 150) { QTest::qWait(ms); }
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) const
    {
        return QTest::qWaitFor(condition, ms);
    }
    void click(QAbstractButton* button) const
    {
        QVERIFY2(button, "no such button");
        button->click();
    }
    // Saves a picture of the window for a person to look at, when PELKO_SNAPSHOTS names a folder.
    void snapshot(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("PELKO_SNAPSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        app->grab().save(folder + "/" + name + ".png");
    }
};
