#include "shell/PageScreenshots.h"

#include "shell/PelkoApp.h"
#include "shell/PelkoAppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

namespace {
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const char* const pageNames[] = {"home", "explore", "queue", "membership", "account", "help", "admin", "downloaded"};
} // namespace

int savePageScreenshots(PelkoApp& app, const QString& folder)
{
    QDir().mkpath(folder);
    int written = 0;
    const struct {
        const char* layout;
        QSize size;
    } layouts[] = {{"wide", {1280, 820}}, {"narrow", {800, 900}}};
    app.show();
    settle(1500); // the initial loads
    for (const auto& layout : layouts) {
        app.resize(layout.size);
        for (int index = 0; index < 8; ++index) {
            app.state().pageIndex = index;
            app.state().setState();
            settle(400);
            const QString path = QStringLiteral("%1/%2-%3-%4.png")
                                     .arg(folder, QString::fromLatin1(layout.layout))
                                     .arg(index)
                                     .arg(QString::fromLatin1(pageNames[index]));
            if (app.grab().save(path))
                ++written;
        }
    }
    return written;
}
