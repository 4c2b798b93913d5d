#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right, wrapping onto new lines, with fixed gaps.
class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalGap = 12, int verticalGap = 12);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return _items.size(); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

    // Removes and deletes every item and its widget.
    void clear();
    // Centres the items of a line on its middle rather than at its top (controls of mixed
    // heights: a switch beside buttons).
    void setLinesCentred(bool centred) { _centred = centred; }

  private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> _items;
    int _hGap;
    int _vGap;
    bool _centred = false;
};
