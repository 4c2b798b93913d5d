/*
 * Leads two kinds of input to one callback: a mouse release on the bar is turned into an index by
 * its position, and a keyboard or assistive click comes from the child button made for that index.
 * Neither path moves the highlight; only setHighlighted does. _items and _destinations share their
 * order, which the indexes rely on.
 */
#include "shell/BottomNavBar.h"

#include "shell/Theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

class BottomNavItem : public QAbstractButton {
  public:
    BottomNavItem(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents); // the bar takes the clicks
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Without focus the item paints nothing, so the icon and label the bar drew beneath it
        // stay as they are.
        if (!hasFocus()) return;
        QPainter painter(this);
        Theme::paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), 14);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Holding the key down chooses once; the repeats are swallowed.
            if (!event->isAutoRepeat()) click();
            return;
        }
        // Other keys, Space among them, keep the base class's handling.
        if (!step) return QAbstractButton::keyPressEvent(event);
        // Children come in order of creation, which is the order of the destinations. Focus stops
        // at the ends: Right on the last of four gives 4 and is ignored.
        const QList<BottomNavItem*> items = parentWidget()->findChildren<BottomNavItem*>();
        const int to = int(items.indexOf(this)) + step;
        if (to >= 0 && to < items.size())
            items[to]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
};

BottomNavBar::BottomNavBar(QList<Destination> destinations, std::function<void(int)> onChosen,
                           QWidget* parent)
    : QWidget(parent), _destinations(std::move(destinations)), _onChosen(std::move(onChosen)) {
    setFixedHeight(72);
    setCursor(Qt::PointingHandCursor);
    for (int i = 0; i < _destinations.size(); ++i) {
        auto* item = new BottomNavItem(_destinations[i].label, this);
        connect(item, &QAbstractButton::clicked, this, [this, i] { _onChosen(i); });
        _items.append(item);
    }
}

void BottomNavBar::resizeEvent(QResizeEvent*) {
    const int n = int(_items.size());
    // Each width is the difference of two rounded edges, so the items leave no gap: 402 pixels
    // over four give 100, 101, 100 and 101.
    for (int i = 0; i < n; ++i)
        _items[i]->setGeometry(i * width() / n, 0, (i + 1) * width() / n - i * width() / n, height());
}

void BottomNavBar::setHighlighted(int index) {
    if (index == _highlighted) return;
    // An index outside the destinations is accepted and highlights none of them.
    _highlighted = index;
    update();
}

void BottomNavBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::color(Theme::sideNav));
    const int n = _destinations.size();
    for (int i = 0; i < n; ++i) {
        const QRect cell(i * width() / n, 0, width() / n, height());
        const bool on = i == _highlighted;
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::color(Theme::accent, 0.18));
            painter.drawRoundedRect(QRect(cell.center().x() - 32, 10, 64, 30), 15, 15);
        }
        painter.setPen(on ? Theme::color(Theme::accent) : Theme::color(0xFFFFFFFF, 0.7));
        painter.setFont(Theme::font(18));
        painter.drawText(QRect(cell.x(), 10, cell.width(), 30), Qt::AlignCenter, _destinations[i].icon);
        painter.setFont(Theme::font(12, on ? 700 : 400));
        painter.drawText(QRect(cell.x(), 44, cell.width(), 20), Qt::AlignCenter, _destinations[i].label);
    }
}

void BottomNavBar::mouseReleaseEvent(QMouseEvent* event) {
    if (_destinations.isEmpty()) return;
    // At 400 pixels and four destinations, x = 250 gives 2.5, so index 2. A release can land
    // outside the bar after a press inside it, hence the clamp: x = 410 gives 4, held to 3. qMax
    // avoids dividing by a zero width.
    const int index = qBound(0, int(event->position().x() * _destinations.size() / qMax(1, width())),
                             int(_destinations.size()) - 1);
    _onChosen(index);
}
