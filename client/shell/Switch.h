#pragma once

#include <QAbstractButton>

// An on/off switch; Space or Enter turns it while it has the keyboard focus.
class Switch : public QAbstractButton {
  public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 28}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
};
