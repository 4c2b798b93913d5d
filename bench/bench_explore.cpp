// The explore page holding 2,000 packs: what a refresh costs when nothing changed, against
// the first full build, and how many page refreshes a burst of 1,000 store notifications
// in one event-loop turn causes. Each round builds a new window; the figures are the median,
// smallest and largest of the rounds.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_explore [--rounds N]

#include "BenchRounds.h"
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

// Builds an app window on a temporary platform, fills its store with a made-up catalog and times
// the explore page by calling build() and running the event loop by hand. measureRound takes its
// figures in a fixed order on one window: the first full build, refreshes without a change,
// refreshes after search edits, and last the burst of notifications. The later figures depend on
// the page the first build left complete. main repeats this and reports the spread of the rounds.
constexpr int packCount = 2000;
constexpr int notificationBurst = 1000;
// Unchanged refreshes averaged per round; the slower search edits use a fifth of it, 10.
constexpr int repeats = 50;

// The sources must be in place first, because each pack takes its source id from them. Packs go
// round the five sources, so each source gets 400 of the 2,000.
void fillCatalog(Store& store) {
    const quint32 colors[] = {0xFF77F7E6, 0xFFA78BFA, 0xFFFFB86B, 0xFF63A8FF, 0xFFCF6679};
    store.sources.clear();
    for (int s = 0; s < 5; ++s)
        store.sources.append(
            Source{QStringLiteral("src-%1").arg(s), QStringLiteral("Source %1").arg(s), colors[s]});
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
    bool eventFilter(QObject*, QEvent* event) override {
        // A queued call reaches its receiver as a MetaCall event. Returning false lets the event
        // go on to the window, so counting does not stop the redraw.
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

double millis(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

// Times are in milliseconds. The Turn fields hold the longest single event-loop turn, the others a
// whole build or an average refresh.
struct Round {
    double firstBuild = 0;
    double firstBuildTurn = 0;
    double unchangedRefresh = 0;
    double searchRefresh = 0;
    double searchTurn = 0;
    int burstRefreshes = 0;
};

Round measureRound() {
    PelkoAppState state(std::make_shared<TempPlatform>());
    state.resize(1280, 820);
    state.show();
    state.initState();
    // Lets the work queued by showing and starting the window run before the catalog is filled, so
    // it stays out of the first build's time.
    QCoreApplication::processEvents();
    fillCatalog(*state.store);

    // Draws the page and lets the event loop run until its grid has every card; answers the
    // whole time and the longest single event-loop turn (how long the window stops responding).
    auto drawUntilComplete = [&state](double* longestTurn) {
        QElapsedTimer whole, turn;
        whole.start();
        turn.start();
        state.build();
        // The cast is unchecked, so pageIndex must already be Explore when this runs; it is set
        // before the first call below.
        auto* grid = static_cast<ExplorePage*>(state._page())->grid();
        QCoreApplication::processEvents();
        // The first turn includes build() itself, since the window cannot respond during that
        // either.
        double longest = millis(turn);
        while (!grid->complete()) {
            turn.restart();
            QCoreApplication::processEvents();
            longest = qMax(longest, millis(turn));
        }
        if (longestTurn) *longestTurn = longest;
        return millis(whole);
    };

    Round round;
    state.pageIndex = PageIndex::Explore;
    round.firstBuild = drawUntilComplete(&round.firstBuildTurn);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repeats; ++i) {
        state.build();
        QCoreApplication::processEvents();
    }
    // An average over 50 refreshes, as a single one may be too short to time well.
    round.unchangedRefresh = millis(timer) / repeats;

    double searchTotal = 0;
    for (int i = 0; i < repeats / 5; ++i) {
        // Even steps set the query and odd ones clear it, so the 10 edits are five of each and the
        // average covers both directions.
        state.searchQuery = i % 2 ? QString() : QStringLiteral("source 3");
        double turn = 0;
        searchTotal += drawUntilComplete(&turn);
        round.searchTurn = qMax(round.searchTurn, turn);
    }
    round.searchRefresh = searchTotal / (repeats / 5);

    RedrawCounter counter;
    state.installEventFilter(&counter);
    // The event loop does not run between the notifications, so redraws that are merged arrive as
    // one call, while unmerged ones would count up to 1,000.
    for (int i = 0; i < notificationBurst; ++i)
        state.store->notifyListeners();
    QCoreApplication::processEvents();
    // A second pass catches calls that were queued while the first one ran.
    QCoreApplication::processEvents();
    state.removeEventFilter(&counter);
    round.burstRefreshes = counter.count;
    return round;
}

} // namespace

int main(int argc, char** argv) {
    // Must happen before QApplication is constructed, which picks the platform plugin; a value set
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Theme::apply(application);

    const int rounds = BenchRounds::fromArguments(application.arguments());
    QList<double> firstBuilds, firstBuildTurns, unchangedRefreshes, ratios, searchRefreshes, searchTurns;
    QList<int> burstRefreshes;
    for (int i = 0; i < rounds; ++i) {
        const Round round = measureRound();
        firstBuilds << round.firstBuild;
        firstBuildTurns << round.firstBuildTurn;
        unchangedRefreshes << round.unchangedRefresh;
        // Taken within each round, so the median is one of ratios, not a ratio of medians: 100 ms
        // against 0.5 ms gives 200.
        ratios << round.firstBuild / round.unchangedRefresh;
        searchRefreshes << round.searchRefresh;
        searchTurns << round.searchTurn;
        burstRefreshes << round.burstRefreshes;
    }

    using BenchRounds::describe;
    QTextStream out(stdout);
    out << "explore page with " << packCount << " packs, " << rounds << " rounds\n";
    out << "  first full build:             " << describe(firstBuilds, 1) << " ms\n";
    out << "    longest event-loop turn:    " << describe(firstBuildTurns, 1) << " ms\n";
    out << "  refresh with nothing changed: " << describe(unchangedRefreshes, 3) << " ms\n";
    out << "  ratio first build / refresh (goal at least 20): " << describe(ratios, 0) << "\n";
    out << "  refresh after a search edit:  " << describe(searchRefreshes, 1) << " ms\n";
    out << "    longest event-loop turn:    " << describe(searchTurns, 1) << " ms\n";
    out << "  page refreshes after " << notificationBurst << " notifications in one turn (goal 1): largest "
        << *std::max_element(burstRefreshes.begin(), burstRefreshes.end()) << "\n";
    return 0;
}
