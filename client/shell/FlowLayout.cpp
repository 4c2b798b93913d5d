/*
 * Flows items into lines as wide as the given rectangle. One routine, arrange(), does both jobs:
 * heightForWidth() runs it without moving anything to learn the height, and setGeometry() runs it
 * again to place the items. Sharing the wrapping rule keeps the height asked for equal to the
 * height used.
 */
#include "shell/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent), _hGap(horizontalGap), _vGap(verticalGap) {
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items only; the widgets belong to their parent widget.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

void FlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // The widget goes first, since it is reached through its item.
        delete item->widget();
        delete item;
    }
}

// Wide enough for the widest single item, because any line can shrink to one item.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    QList<QPair<QLayoutItem*, QRect>> line; // placed once the line's height is known
    const auto placeLine = [&] {
        for (auto& [item, place] : line) {
            if (_centred) place.moveTop(y + (lineHeight - place.height()) / 2);
            item->setGeometry(place);
        }
        line.clear();
    };
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // Wrapped text needs the height of the width it gets, not that of its own guess.
        if (item->hasHeightForWidth()) hint.setHeight(item->heightForWidth(hint.width()));
        // QRect::right() is x + width - 1, hence the + 1. In a width of 100 with a gap of 12, an
        // item of 50 leaves x at 62: a next item of 38 ends at 100 and stays, one of 39 wraps.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            if (apply) placeLine();
            x = area.x();
            y += lineHeight + _vGap;
            lineHeight = 0;
        }
        if (apply) line.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + _hGap;
        lineHeight = qMax(lineHeight, hint.height());
    }
    if (apply) placeLine();
    const QMargins m = contentsMargins();
    return y + lineHeight - rect.y() + m.bottom();
}
