#pragma once

#include <QAbstractButton>

// An on/off switch.
class Switch : public QAbstractButton {
  public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

  protected:
    void paintEvent(QPaintEvent*) override;
};
