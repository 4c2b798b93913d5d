#pragma once

#include <QList>
#include <QWidget>
#include <functional>

// A grid whose number of columns follows its own width. It does not scroll by itself:
// it sits in a page's scrolling column and asks for the height its rows need.
class CardGrid : public QWidget {
  public:
    using ColumnRule = std::function<int(int width)>;

    CardGrid(ColumnRule columnsForWidth, int cellHeight, int gap = 16, QWidget* parent = nullptr);

    // What becomes of the cells that a new list no longer holds.
    enum class Dropped { Delete, KeepHidden };

    // Replaces the cells; the grid takes ownership of the widgets. KeepHidden suits a caller
    // that reuses its cells: they stay children of the grid, hidden, until listed again.
    void setCells(const QList<QWidget*>& cells, Dropped dropped = Dropped::Delete);
    const QList<QWidget*>& cells() const { return _cells; }
    int columns() const { return _columnsForWidth(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void arrange();
    ColumnRule _columnsForWidth;
    int _cellHeight;
    int _gap;
    QList<QWidget*> _cells;
};
