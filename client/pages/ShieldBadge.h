#pragma once

#include <QWidget>

// The large shield of the account card, painted so that it shows whatever fonts exist.
class ShieldBadge : public QWidget {
  public:
    explicit ShieldBadge(int size, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};
