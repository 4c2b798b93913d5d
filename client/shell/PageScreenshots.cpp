/*
 * Drives the real window through two sizes and a fixed list of pages, grabbing an image of each.
 * Changes to the shell state are drawn later from the event loop, so the code pumps events between
 * changing a page and grabbing it.
 */
#include "shell/PageScreenshots.h"

#include "shell/PelkoApp.h"
#include "shell/PelkoAppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

namespace {
// Handles events for at least ms milliseconds, so timers, replies and queued redraws get their
// turn while the caller waits.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const struct {
    PageIndex page;
    const char* name;
} pages[] = {
    {PageIndex::Home, "home"},       {PageIndex::Explore, "explore"},
    {PageIndex::Downloads, "queue"}, {PageIndex::Membership, "membership"},
    {PageIndex::Account, "account"}, {PageIndex::Help, "help"},
    {PageIndex::Admin, "admin"},     {PageIndex::Downloaded, "downloaded"},
};
} // namespace

int savePageScreenshots(PelkoApp& app, const QString& folder) {
    QDir().mkpath(folder);
    int written = 0;
    // The shell counts a width up to 850 as narrow, so 800 shows the bottom bar and 1280 the side
    // navigation.
    const struct {
        const char* layout;
        QSize size;
    } layouts[] = {{"wide", {1280, 820}}, {"narrow", {800, 900}}};
    app.show();
    settle(1500); // the initial loads
    for (const auto& layout : layouts) {
        app.resize(layout.size);
        for (const auto& page : pages) {
            app.state().pageIndex = page.page;
            app.state().setState();
            settle(400);
            const QString path = QStringLiteral("%1/%2-%3-%4.png")
                                     .arg(folder, QString::fromLatin1(layout.layout))
                                     .arg(int(page.page))
                                     .arg(QString::fromLatin1(page.name));
            // A failed save is skipped, not fatal; the result is at most 16, eight pages in two
            // layouts.
            if (app.grab().save(path)) ++written;
        }
    }
    return written;
}
