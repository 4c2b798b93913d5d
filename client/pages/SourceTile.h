#pragma once

#include "core/Records.h"

#include <QWidget>

// A home-page tile naming one source: a bar in its colour and its name. It does nothing when pressed.
class SourceTile : public QWidget {
  public:
    explicit SourceTile(Source source, QWidget* parent = nullptr);
    const Source& source() const { return _source; }
    QSize sizeHint() const override { return {230, 70}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Source _source;
};
