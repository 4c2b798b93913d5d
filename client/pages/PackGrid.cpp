#include "pages/PackGrid.h"

#include "core/Async.h"
#include "core/ImageCache.h"
#include "core/Store.h"
#include "downloads/ui/DownloadController.h"
#include "pages/PackCard.h"
#include "pages/PurchaseController.h"

#include <QElapsedTimer>
#include <QTimer>

PackGrid::PackGrid(const Store& store, PurchaseController& purchases, DownloadController& downloads,
                   QWidget* parent)
    : CardGrid(&PackGrid::columnsForWidth, PackCard::cellHeight, 16, parent), _store(store),
      _purchases(purchases), _downloads(downloads) {
    // A web image that arrives redraws whatever part of the grid is on screen.
    connect(&ImageCache::session(), &ImageCache::webImageSettled, this, [this] { update(); });
}

int PackGrid::columnsForWidth(int width) {
    if (width > 980) return 3;
    if (width > 600) return 2;
    return 1;
}

void PackGrid::setPacks(const QList<Pack>& packs) {
    _packs = packs;
    _filled = 0;
    fillSlice();
}

void PackGrid::fillSlice() {
    const Store& store = _store;
    const bool member = store.memberActive();
    const PackCard::Actions actions{
        [this](const Pack& pack) { launch(_downloads._download(pack), "download"); },
        [this] { launch(_purchases._redeem(), "redemption"); },
        [this](const Pack& pack) { launch(_purchases._purchase(pack), "purchase"); },
    };

    // A new list first fills what the window can show, so its first frame comes at once.
    const int firstScreen = _filled == 0
                                ? columnsForWidth(width()) * (window()->height() / PackCard::cellHeight + 2)
                                : int(_packs.size());
    QElapsedTimer slice;
    slice.start();
    while (_filled < _packs.size() && _filled < firstScreen && slice.elapsed() < sliceMs) {
        const Pack& pack = _packs[_filled];
        PackCard::View view{pack, store.source(pack.source), store.permitted(pack), member};
        if (_filled < _cards.size())
            _cards[_filled]->setView(std::move(view));
        else
            _cards.append(new PackCard(std::move(view), actions, this));
        _cards[_filled]->show(); // polishing a new card is most of its cost: count it in the slice
        ++_filled;
    }
    // Cards beyond the list stay hidden for the next list that needs them.
    setCells(QList<QWidget*>(_cards.begin(), _cards.begin() + _filled), Dropped::KeepHidden);

    if (!complete() && !_sliceScheduled) {
        _sliceScheduled = true;
        QTimer::singleShot(0, this, [this] {
            _sliceScheduled = false;
            fillSlice();
        });
    }
}
