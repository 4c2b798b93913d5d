#pragma once

#include "pages/CatalogSnapshot.h"
#include "shell/Page.h"

#include <optional>

class FlowLayout;
class DownloadController;
class PackGrid;
class PurchaseController;
class QPushButton;

// The home page (`_home`): the hero panel, the first three published packs and the sources.
class HomePage : public ScrollingPage {
  public:
    HomePage(PelkoAppState& app, PurchaseController& purchases, DownloadController& downloads);
    void refresh() override;

    PackGrid* featuredGrid() const { return _featured; }
    QPushButton* exploreButton() const { return _exploreButton; }
    QPushButton* sourceCount() const { return _sourceCount; }
    // The source tiles, in order.
    QList<QWidget*> sourceTiles() const;

  private:
    void showExplore();

    QPushButton* _exploreButton;
    PackGrid* _featured;
    QPushButton* _sourceCount;
    QWidget* _tiles;
    FlowLayout* _tileFlow;
    std::optional<CatalogSnapshot> _shown;
};
