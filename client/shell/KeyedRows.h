#pragma once

#include <QHash>
#include <QList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

// A column of rows, one per key, kept in step with a list: rows of keys still present are
// kept (and updated in place by the caller), missing ones are made, gone ones deleted.
// Progress ticks therefore never rebuild a row.
template <typename Key> class KeyedRows : public QWidget {
  public:
    explicit KeyedRows(int spacing, QWidget* parent = nullptr)
        : QWidget(parent), _layout(new QVBoxLayout(this)) {
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(spacing);
    }

    // Shows exactly the rows of keys, in this order; make(i) builds the row of keys[i].
    // Answers the rows in order.
    QList<QWidget*> sync(const QList<Key>& keys, const std::function<QWidget*(int)>& make) {
        QHash<Key, QWidget*> kept;
        for (int i = 0; i < keys.size(); ++i) {
            if (QWidget* row = _rows.take(keys[i])) kept.insert(keys[i], row);
        }
        for (QWidget* gone : std::as_const(_rows))
            delete gone;
        _rows = kept;

        QList<QWidget*> ordered;
        for (int i = 0; i < keys.size(); ++i) {
            QWidget* row = _rows.value(keys[i]);
            if (!row) {
                row = make(i);
                _rows.insert(keys[i], row);
            }
            if (_layout->indexOf(row) != i) {
                _layout->removeWidget(row);
                _layout->insertWidget(i, row);
            }
            ordered << row;
        }
        return ordered;
    }

  private:
    QVBoxLayout* _layout;
    QHash<Key, QWidget*> _rows;
};
