// The explore page holding 2,000 packs: what a refresh costs when nothing changed, against
// the first full build, and how many page refreshes a burst of 1,000 store notifications
// in one event-loop turn causes.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_explore

#include "TempPlatform.h"
#include "core/Store.h"
#include "pages/ExplorePage.h"
#include "pages/PackGrid.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

constexpr int packCount = 2000;
constexpr int notificationBurst = 1000;
constexpr int repeats = 50;

void fillCatalog(Store& store)
{
    const quint32 colors[] = {0xFF77F7E6, 0xFFA78BFA, 0xFFFFB86B, 0xFF63A8FF, 0xFFCF6679};
    store.sources.clear();
    for (int s = 0; s < 5; ++s)
        store.sources.append(Source{QStringLiteral("src-%1").arg(s), QStringLiteral("Source %1").arg(s), colors[s]});
    QList<Pack> packs;
    for (int i = 0; i < packCount; ++i) {
        Pack pack;
        pack.id = QStringLiteral("pack-%1").arg(i);
        pack.source = store.sources[i % 5].id;
        pack.game = QStringLiteral("游戏 %1").arg(i);
        pack.title = QStringLiteral("完整资源档案 %1").arg(i);
        pack.size = QStringLiteral("%1 MB").arg(100 + i);
        pack.price = (i % 7) * 10 + 9.9;
        pack.freePreview = i % 11 == 0;
        packs.append(pack);
    }
    store.packs = packs;
}

// Counts the shell's drawing passes: each coalesced redraw arrives as one queued call.
class RedrawCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

double millis(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Theme::apply(application);

    PelkoAppState state(std::make_shared<TempPlatform>());
    state.resize(1280, 820);
    state.show();
    state.initState();
    QCoreApplication::processEvents();
    fillCatalog(*state.store);

    // Draws the page and lets the event loop run until its grid has every card; answers the
    // whole time and the longest single event-loop turn (how long the window stops responding).
    auto drawUntilComplete = [&state](double* longestTurn) {
        QElapsedTimer whole, turn;
        whole.start();
        turn.start();
        state.build();
        auto* grid = static_cast<ExplorePage*>(state._page())->grid();
        QCoreApplication::processEvents();
        double longest = millis(turn);
        while (!grid->complete()) {
            turn.restart();
            QCoreApplication::processEvents();
            longest = qMax(longest, millis(turn));
        }
        if (longestTurn)
            *longestTurn = longest;
        return millis(whole);
    };

    state.pageIndex = 1;
    double firstBuildTurn = 0;
    const double firstBuild = drawUntilComplete(&firstBuildTurn);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repeats; ++i) {
        state.build();
        QCoreApplication::processEvents();
    }
    const double unchangedRefresh = millis(timer) / repeats;

    double searchTotal = 0;
    double searchTurn = 0;
    for (int i = 0; i < repeats / 5; ++i) {
        state.searchQuery = i % 2 ? QString() : QStringLiteral("source 3");
        double turn = 0;
        searchTotal += drawUntilComplete(&turn);
        searchTurn = qMax(searchTurn, turn);
    }
    const double searchRefresh = searchTotal / (repeats / 5);

    RedrawCounter counter;
    state.installEventFilter(&counter);
    for (int i = 0; i < notificationBurst; ++i)
        state.store->notifyListeners();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    state.removeEventFilter(&counter);

    QTextStream out(stdout);
    out << "explore page with " << packCount << " packs\n";
    out << "  first full build:            " << QString::number(firstBuild, 'f', 1) << " ms"
        << " (longest event-loop turn " << QString::number(firstBuildTurn, 'f', 1) << " ms)\n";
    out << "  refresh with nothing changed: " << QString::number(unchangedRefresh, 'f', 3) << " ms\n";
    out << "  ratio (goal at most 1/20):    1/" << QString::number(firstBuild / unchangedRefresh, 'f', 0) << "\n";
    out << "  refresh after a search edit:  " << QString::number(searchRefresh, 'f', 1) << " ms"
        << " (longest event-loop turn " << QString::number(searchTurn, 'f', 1) << " ms)\n";
    out << "  page refreshes after " << notificationBurst << " notifications in one turn (goal 1): " << counter.count
        << "\n";
    return 0;
}
