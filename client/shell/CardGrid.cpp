/*
 * Lays out cells of one height in equal columns, the column count coming from a rule applied to
 * the grid's width. Both setCells() and a resize end in arrange(), which sets each cell's geometry
 * directly, without a layout object. heightForWidth() applies the same rule, so the height asked
 * of the parent layout fits the rows placed.
 */
#include "shell/CardGrid.h"

#include <QSet>

CardGrid::CardGrid(ColumnRule columnsForWidth, int cellHeight, int gap, QWidget* parent)
    : QWidget(parent), _columnsForWidth(std::move(columnsForWidth)), _cellHeight(cellHeight), _gap(gap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardGrid::setCells(const QList<QWidget*>& cells, Dropped dropped) {
    const QSet<QWidget*> kept(cells.begin(), cells.end());
    for (QWidget* old : _cells) {
        if (kept.contains(old)) continue;
        if (dropped == Dropped::Delete)
            old->deleteLater();
        else
            old->hide();
    }
    _cells = cells;
    for (QWidget* cell : _cells) {
        // setParent() hides a widget, and a kept cell may have been hidden earlier, so show()
        // follows in both cases.
        if (cell->parentWidget() != this) cell->setParent(this);
        cell->show();
    }
    updateGeometry();
    arrange();
}

int CardGrid::heightForWidth(int width) const {
    const int columns = qMax(1, _columnsForWidth(width));
    // Rounds up: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (int(_cells.size()) + columns - 1) / columns;
    return rows == 0 ? 0 : rows * _cellHeight + (rows - 1) * _gap;
}

void CardGrid::resizeEvent(QResizeEvent*) {
    arrange();
}

void CardGrid::arrange() {
    const int columns = qMax(1, _columnsForWidth(width()));
    const int cellWidth = (width() - (columns - 1) * _gap) / columns;
    for (int i = 0; i < _cells.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        _cells[i]->setGeometry(column * (cellWidth + _gap), row * (_cellHeight + _gap), cellWidth,
                               _cellHeight);
    }
    if (height() != heightForWidth(width())) updateGeometry();
}
