#pragma once

#include "core/Records.h"
#include "pages/CatalogSnapshot.h"
#include "shell/Page.h"

#include <QList>
#include <optional>

class FlowLayout;
class DownloadController;
class PackGrid;
class PurchaseController;
class QLabel;
class QPushButton;
class Store;

// The explore page (`_explore`): source chips, the count and the grid of the published packs
// that match the source filter and the search text.
class ExplorePage : public ScrollingPage {
  public:
    ExplorePage(PelkoAppState& app, PurchaseController& purchases, DownloadController& downloads);
    void refresh() override;

    // The published packs of a source ("all" for every source) whose game, title or source
    // name contains the query, compared in lower case; catalog order.
    static QList<Pack> shownPacks(const Store& store, const QString& sourceFilter, const QString& query);

    PackGrid* grid() const { return _grid; }
    QLabel* countLabel() const { return _count; }
    // "全部来源" first, then one chip per source.
    QList<QPushButton*> chips() const { return _chips; }

  private:
    void rebuildChips();
    void choose(const QString& sourceId);

    QLabel* _title;
    QWidget* _chipBox;
    FlowLayout* _chipFlow;
    QList<QPushButton*> _chips;
    QStringList _chipIds;
    QLabel* _count;
    PackGrid* _grid;
    QWidget* _nothingFound; // in place of the grid when no pack matches
    std::optional<CatalogSnapshot> _shown;
};
