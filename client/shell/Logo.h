#pragma once

#include <QWidget>

// The brand mark: an infinity sign on a rounded accent square.
class Logo : public QWidget {
  public:
    explicit Logo(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};
