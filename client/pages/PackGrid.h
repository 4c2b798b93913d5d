#pragma once

#include "core/Records.h"
#include "shell/CardGrid.h"

#include <QList>

class PackCard;
class PelkoAppState;

// The card grid of a list of packs (`_grid`): 3 columns when wider than 980 logical pixels,
// 2 when wider than 600, otherwise 1. Cards are reused from one list to the next.
class PackGrid : public CardGrid {
public:
    explicit PackGrid(PelkoAppState& app, QWidget* parent = nullptr);

    // Shows these packs in order, with the user's current rights.
    void setPacks(const QList<Pack>& packs);
    QList<PackCard*> cards() const { return _cards; }

    static int columnsForWidth(int width);

private:
    PelkoAppState& _app;
    QList<PackCard*> _cards;
};
