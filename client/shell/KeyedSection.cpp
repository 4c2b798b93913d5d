#include "shell/KeyedSection.h"

#include <QLayoutItem>

KeyedSection::KeyedSection(QWidget* parent) : QWidget(parent), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
}

void KeyedSection::draw(const QByteArray& key, const std::function<void(QVBoxLayout* column)>& build) {
    if (_built && key == _key) return;
    _built = true;
    _key = key;
    // Redraws run from a page's queued refresh, never inside a handler of the widgets they replace.
    while (QLayoutItem* item = _column->takeAt(0))
        delete item;
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    build(_column);
}
