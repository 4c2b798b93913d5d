/*
 * A fixed-size widget whose timer runs from its show event to its hide event, so a hidden spinner
 * causes no ticks.
 */
#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning progress ring.
class Spinner : public QWidget {
  public:
    explicit Spinner(int diameter = 16, int stroke = 2, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }

  private:
    int _stroke;
    int _angle = 0;
    QTimer _timer;
};
