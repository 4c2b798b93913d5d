#pragma once

#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "WindowDriver.h"
#include "core/Async.h"
#include "core/Store.h"
#include "platform/ui/Pickers.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <deque>

// Pickers that answer what the test queued, in order; an empty queue answers "cancelled".
class ScriptedPickers : public Pickers {
  public:
    std::deque<std::optional<QString>> images;
    std::deque<QStringList> fileSets;

    QCoro::Task<std::optional<QString>> pickImageFile(QWidget*) override {
        std::optional<QString> answer;
        if (!images.empty()) {
            answer = images.front();
            images.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<QStringList> pickFiles(QWidget*) override {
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
    WindowDriver driver{nullptr};

    explicit AdminConsoleFixture(TestPeer& testPeer, bool cloudConfig = true) : peer(testPeer) {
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
        driver = WindowDriver(app.get(), 5000);
    }

    Store& store() const { return *app->store; }
    QStringList snacks() const { return app->messengerKey->history(); }
    QString lastSnack() const { return snacks().isEmpty() ? QString() : snacks().last(); }

    template <typename T = QWidget> T* find(const QString& name) const { return app->findChild<T*>(name); }
    // Lets queued work run: redraws, launched tasks, loopback requests.
    static void settle(int ms = 150) { QTest::qWait(ms); }
};
