/*
 * Filters the catalog by source and search text and shows the result as a grid with a count. The
 * filter and the query live in the shared app state, not in the page: a chip writes the filter
 * through choose(), and refresh() reads both back. refresh() first compares a snapshot with the
 * last one drawn, so it returns early when nothing changed and rebuilds the chips only for a new
 * source list.
 */
#include "pages/ExplorePage.h"

#include "core/Store.h"
#include "pages/PackGrid.h"
#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPushButton>

namespace {
const QString allSources = QStringLiteral("all");
} // namespace

ExplorePage::ExplorePage(PelkoAppState& app, PurchaseController& purchases, DownloadController& downloads)
    : ScrollingPage(app) {
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("exploreTitle"));
    _title->setFont(Theme::font(30, 900));
    column()->addWidget(kickerAndTitle(QStringLiteral("CATALOGUE / AUTHORIZED ASSETS"), _title));

    _chipBox = new QWidget(this);
    _chipBox->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: "
                       "8px; padding: 7px 14px; "
                       "font-weight: 500; }"
                       "QPushButton:checked { background: %3; color: %4; border-color: %5; }")
            .arg(Theme::css(Theme::surface), Theme::css(0xFFFFFFFF, 0.12), Theme::css(Theme::accent, 0.2),
                 Theme::css(Theme::accent), Theme::css(Theme::accent, 0.6)));
    _chipFlow = new FlowLayout(_chipBox, 8, 8);
    column()->addWidget(_chipBox);

    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("exploreCount"));
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    column()->addWidget(_count);

    _grid = new PackGrid(*app.store, purchases, downloads, this);
    column()->addWidget(_grid);
    _nothingFound = new Empty(Icons::search, QStringLiteral("没有找到匹配的资源包"),
                              QStringLiteral("换个关键词，或选择“全部来源”再看看。"), this);
    column()->addWidget(_nothingFound);
}

// Searches one joined text, so a query may also span two fields. With game "Nova", title "HD
// Textures" and source name "Hub", the text is "nova hd textures hub" and the query "Textures Hub"
// matches. An empty query skips this step and the lookup of the source name.
QList<Pack> ExplorePage::shownPacks(const Store& store, const QString& sourceFilter, const QString& query) {
    const QString needle = query.toLower();
    QList<Pack> shown;
    for (const Pack& pack : store.packs) {
        if (!pack.published || (sourceFilter != allSources && pack.source != sourceFilter)) continue;
        if (!needle.isEmpty()) {
            const QString haystack =
                pack.game + QLatin1Char(' ') + pack.title + QLatin1Char(' ') + store.source(pack.source).name;
            if (!haystack.toLower().contains(needle)) continue;
        }
        shown << pack;
    }
    return shown;
}

void ExplorePage::choose(const QString& sourceId) {
    _app.sourceFilter = sourceId;
    // Needed even when the filter stays the same: a click on the chosen chip unchecks it, and
    // refresh() would return early on an equal snapshot and not check it again.
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(_chipIds[i] == sourceId);
    _app.setState();
}

void ExplorePage::rebuildChips() {
    _chipFlow->clear();
    _chips.clear();
    // _chipIds[i] belongs to _chips[i], and choose() and refresh() pair them by index, so ids,
    // labels and chips must be filled in the same order.
    _chipIds = {allSources};
    QStringList labels = {QStringLiteral("全部来源")};
    for (const Source& source : std::as_const(store()).sources) { // read only: keeps the shared list
        _chipIds << source.id;
        labels << source.name;
    }
    for (int i = 0; i < _chipIds.size(); ++i) {
        auto* chip = new QPushButton(labels[i], _chipBox);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Captures the id by value, as _chipIds is replaced on the next rebuild.
        connect(chip, &QPushButton::clicked, this, [this, id = _chipIds[i]] { choose(id); });
        _chipFlow->addWidget(chip);
        _chips << chip;
    }
}

void ExplorePage::refresh() {
    const QString title = _app.t(QStringLiteral("explore.title"));
    CatalogSnapshot snapshot = CatalogSnapshot::of(store(), {title, _app.sourceFilter, _app.searchQuery});
    if (_shown && _shown->sameAs(snapshot)) return;
    // Has to be worked out before the next line overwrites the old snapshot. The first refresh has
    // none, so it counts as changed and creates the chips.
    const bool sourcesChanged = !_shown || !_shown->sameSources(snapshot);
    _shown = std::move(snapshot);

    _title->setText(title);
    if (sourcesChanged) rebuildChips();
    // Comes after a possible rebuild because new chips start unchecked. A filter that matches no
    // current source leaves all chips unchecked.
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(_chipIds[i] == _app.sourceFilter);

    const QList<Pack> shown = shownPacks(store(), _app.sourceFilter, _app.searchQuery);
    _count->setText(QString::number(shown.size()) + QStringLiteral(" 个可下载资源包"));
    _grid->setPacks(shown);
    _nothingFound->setVisible(shown.isEmpty());
}
