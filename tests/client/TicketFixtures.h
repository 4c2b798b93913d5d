#pragma once

#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/OrderedJson.h"

#include <QBuffer>
#include <QFloat16> // complete before QImage, which only declares it
#include <QImage>
#include <memory>

// Shared by the help-desk suites: a platform whose client configuration points at a test
// peer, and ticket rows as the gateway sends them.
namespace TicketFixtures {

inline std::shared_ptr<TempPlatform> cloudPlatform(const TestPeer& peer) {
    auto platform = std::make_shared<TempPlatform>();
    // A path on gateway_url must not reach the requests.
    platform->writeFile("app/data/client_config.json", QByteArray(R"({"api_mode":"cloud","gateway_url":")") +
                                                           peer.baseUrl().toUtf8() + "/api\"}");
    return platform;
}

// A small PNG as standard Base64.
inline std::string pngBase64(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

inline Json message(const char* author, const char* body, const char* createdAt, std::string imageData = {}) {
    Json m = Json::object();
    m["author_type"] = author;
    if (body) m["body"] = body;
    if (!imageData.empty()) m["image_data"] = imageData;
    if (createdAt) m["created_at"] = createdAt;
    return m;
}

inline Json ticket(Json id, const char* subject, const char* detail, const char* state,
                   Json messages = Json::array()) {
    return Json{{"id", std::move(id)}, {"subject", subject},     {"detail", detail},
                {"state", state},      {"phone", "13800001234"}, {"messages", std::move(messages)}};
}

} // namespace TicketFixtures

#include "platform/ui/Pickers.h"

#include <QList>
#include <optional>

// Answers each image pick from a script; nothing (a cancel) once the script is used up.
class ScriptedPickers : public Pickers {
  public:
    QList<std::optional<QString>> images;
    QCoro::Task<std::optional<QString>> pickImageFile(QWidget*) override {
        co_return images.isEmpty() ? std::nullopt : images.takeFirst();
    }
};

#include "WindowDriver.h"
#include "core/GatewayRequest.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"

#include <QTest>

namespace TicketFixtures {

// A real shell on a platform, with scripted pickers, shown off screen by the suite.
struct ShellFixture {
    std::shared_ptr<TempPlatform> platform;
    std::shared_ptr<ScriptedPickers> pickers = std::make_shared<ScriptedPickers>();
    std::unique_ptr<PelkoAppState> app;
    WindowDriver driver{nullptr};

    explicit ShellFixture(std::shared_ptr<TempPlatform> platform_) : platform(std::move(platform_)) {
        app = std::make_unique<PelkoAppState>(platform, pickers);
        app->resize(1280, 820);
        driver = WindowDriver(app.get());
    }
    // Lets the answers still on their way arrive while the shell and its Store exist: one
    // arriving later would resume its work in a Store already gone.
    ~ShellFixture() {
        if (!QTest::qWaitFor([] { return gatewayRequestsInFlight() == 0; }, 30000))
            qFatal("ShellFixture: gateway requests still unanswered after 30 s");
    }

    const QStringList& snacks() const { return app->messengerKey->history(); }
    bool waitForSnack(const QString& text) const {
        return QTest::qWaitFor([&] { return snacks().contains(text); }, 10000);
    }
};

} // namespace TicketFixtures
