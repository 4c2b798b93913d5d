/*
 * Keeps a column of widgets and rebuilds it only when the key differs from the one last drawn.
 */
#include "admin/ui/KeyedSection.h"

#include <QLayoutItem>

KeyedSection::KeyedSection(QWidget* parent) : QWidget(parent), _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
}

void KeyedSection::draw(const QString& key, const std::function<void(QVBoxLayout* column)>& build)
{
    // _built lets the first call draw even if its key equals the initial value of _key.
    if (_built && key == _key)
        return;
    _built = true;
    _key = key;
    while (QLayoutItem* item = _column->takeAt(0)) {
        // Deletion is deferred, so a rebuild can be started from a signal of one of these widgets.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    build(_column);
}
