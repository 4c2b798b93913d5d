#include "pages/PackGrid.h"

#include "core/Async.h"
#include "core/ImageCache.h"
#include "core/Store.h"
#include "pages/PackCard.h"
#include "shell/PelkoAppState.h"

PackGrid::PackGrid(PelkoAppState& app, QWidget* parent)
    : CardGrid(&PackGrid::columnsForWidth, PackCard::cellHeight, 16, parent), _app(app)
{
    // A web image that arrives redraws whatever part of the grid is on screen.
    connect(&ImageCache::session(), &ImageCache::webImageSettled, this, [this] { update(); });
}

int PackGrid::columnsForWidth(int width)
{
    if (width > 980)
        return 3;
    if (width > 600)
        return 2;
    return 1;
}

void PackGrid::setPacks(const QList<Pack>& packs)
{
    const Store& store = *_app.store;
    const bool member = store.memberActive();
    const PackCard::Actions actions{
        [this](const Pack& pack) { launch(_app._download(pack), "download"); },
        [this] { launch(_app._redeem(), "redemption"); },
        [this](const Pack& pack) { launch(_app._purchase(pack), "purchase"); },
    };

    while (_cards.size() > packs.size())
        _cards.takeLast(); // the grid deletes the cells it no longer holds
    for (int i = 0; i < packs.size(); ++i) {
        PackCard::View view{packs[i], store.source(packs[i].source), store.permitted(packs[i]), member};
        if (i < _cards.size())
            _cards[i]->setView(std::move(view));
        else
            _cards.append(new PackCard(std::move(view), actions, this));
    }
    setCells(QList<QWidget*>(_cards.begin(), _cards.end()));
}
