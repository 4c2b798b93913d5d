#pragma once

#include "core/Records.h"
#include "shell/CardGrid.h"

#include <QList>

class DownloadController;
class PackCard;
class PurchaseController;
class Store;

// The card grid of a list of packs (`_grid`): 3 columns when wider than 980 logical pixels,
// 2 when wider than 600, otherwise 1. Cards are kept and filled anew from one list to the
// next; a long list is filled a slice per event-loop turn so the window keeps responding.
class PackGrid : public CardGrid {
  public:
    PackGrid(const Store& store, PurchaseController& purchases, DownloadController& downloads,
             QWidget* parent = nullptr);

    // Shows these packs in order, with the user's current rights.
    void setPacks(const QList<Pack>& packs);
    // The cards shown so far, in order.
    QList<PackCard*> cards() const { return _cards.mid(0, _filled); }
    // Whether every pack of the last list has its card.
    bool complete() const { return _filled == _packs.size(); }

    static int columnsForWidth(int width);
    // Time one turn may spend filling cards before the rest waits for the next turn.
    static constexpr int sliceMs = 25;

  private:
    void fillSlice();

    const Store& _store;
    PurchaseController& _purchases;
    DownloadController& _downloads;
    QList<Pack> _packs;
    QList<PackCard*> _cards; // the shown ones first, then hidden ones kept for reuse
    int _filled = 0;
    bool _sliceScheduled = false;
};
