#pragma once

#include "pages/CatalogSnapshot.h"
#include "shell/Page.h"

#include <optional>

class FlowLayout;
class PackGrid;
class QPushButton;

// The home page (`_home`): the hero panel, the first three published packs and the sources.
class HomePage : public ScrollingPage {
  public:
    explicit HomePage(PelkoAppState& app);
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
