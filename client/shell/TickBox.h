#pragma once

#include <QCheckBox>

// A tick box drawn in the theme: an outlined rounded square, filled with the accent colour and
// a black check mark when ticked, with the focus ring while it has the keyboard focus.
class TickBox : public QCheckBox {
  public:
    explicit TickBox(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
