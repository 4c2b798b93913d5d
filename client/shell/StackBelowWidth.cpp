/*
 * Filters a widget's resize events and flips its box layout between a row and a column. The filter
 * is a child of the widget and is destroyed with it, but it holds a bare pointer to the layout,
 * which must exist whenever the widget is resized.
 */
#include "shell/StackBelowWidth.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

namespace {

class StackBelow : public QObject {
  public:
    StackBelow(QWidget* widget, QBoxLayout* row, int threshold)
        : QObject(widget), _row(row), _threshold(threshold) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // Without a positive threshold the items are measured again at each resize, so changed
            // texts count from the next one.
            const int needed = _threshold > 0 ? _threshold : sideBySideWidth();
            const auto direction = static_cast<QWidget*>(watched)->width() < needed ? QBoxLayout::TopToBottom
                                                                                    : QBoxLayout::LeftToRight;
            if (_row->direction() != direction) _row->setDirection(direction);
        }
        return false;
    }

  private:
    int sideBySideWidth() const {
        const QMargins margins = _row->contentsMargins();
        int width = margins.left() + margins.right();
        int shown = 0;
        for (int i = 0; i < _row->count(); ++i) {
            QLayoutItem* item = _row->itemAt(i);
            if (item->isEmpty()) continue;
            width += item->sizeHint().width();
            ++shown;
        }
        // Items of 100 and 80 with margins of 10 + 10 and spacing 6 need 206. Hidden items add
        // neither width nor spacing.
        return width + qMax(0, shown - 1) * qMax(0, _row->spacing());
    }

    QBoxLayout* _row;
    int _threshold;
};

} // namespace

void stackBelowWidth(QWidget* widget, QBoxLayout* row, int threshold) {
    // An explicit minimum keeps the side-by-side layout from claiming its own width as the least.
    widget->setMinimumWidth(1);
    widget->installEventFilter(new StackBelow(widget, row, threshold));
}
