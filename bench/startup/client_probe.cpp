// startup-client-probe APP_DIR: the client started as its main() does, for bench_startup, with
// APP_DIR in place of the executable's folder (its data/client_config.json names the gateway).
// Its frame is the first that draws a card of a pack from the gateway's catalog.
#include "FrameProbe.h"
#include "pages/PackCard.h"
#include "shell/PelkoApp.h"
#include "shell/Theme.h"

namespace {

class ProbePlatform : public Platform {
  public:
    explicit ProbePlatform(QString appDir) : _appDir(std::move(appDir)) {}
    QString executableDir() const override { return _appDir; }

  private:
    QString _appDir;
};

// The gateway's packs, as gateway-bench-fixture names them; the demonstration catalog's packs,
// which the client shows until the gateway answers, are not.
bool showsGatewayPack(QObject* painted) {
    const auto* card = dynamic_cast<PackCard*>(painted);
    return card && card->view().pack.id.startsWith(QLatin1String("bench-"));
}

} // namespace

int main(int argc, char** argv) {
    FrameProbe application(argc, argv, showsGatewayPack);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) qFatal("usage: startup-client-probe APP_DIR");
    auto platform = std::make_shared<ProbePlatform>(arguments[1]);
    std::unique_ptr<CatalogPrefetch> startCatalog = CatalogPrefetch::start(*platform);
    QApplication::setApplicationName(QStringLiteral("QIRO PELKO"));
    Theme::apply(application);
    PelkoApp app(platform, nullptr, std::move(startCatalog));
    app.show();
    return application.exec();
}
