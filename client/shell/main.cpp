#include "core/ClientVersion.h"
#include "shell/PageScreenshots.h"
#include "shell/PelkoApp.h"
#include "shell/QtTranslations.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Asked for now, the catalog is often in by the time the window is built, which then
    // opens with it.
    std::shared_ptr<Platform> platform = Platform::system();
    std::unique_ptr<CatalogPrefetch> startCatalog = CatalogPrefetch::start(*platform);
    QApplication::setApplicationName(QStringLiteral("QIRO PELKO"));
    QApplication::setApplicationVersion(clientVersion);
    Theme::apply(application);
    installQtTranslations(application);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                         QStringLiteral("Save a PNG of every page into <folder> and exit."),
                                         QStringLiteral("folder"));
    parser.addOption(screenshots);
    parser.process(application);

    PelkoApp app(platform, nullptr, std::move(startCatalog));
    if (parser.isSet(screenshots)) {
        const int written = savePageScreenshots(app, parser.value(screenshots));
        QTextStream(stdout) << "saved " << written << " page images in " << parser.value(screenshots) << "\n";
        return written > 0 ? 0 : 1;
    }
    app.show();
    return application.exec();
}
