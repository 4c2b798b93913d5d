#pragma once

#include "core/CatalogPrefetch.h"
#include "platform/Platform.h"

#include <QMainWindow>
#include <memory>

class PelkoAppState;
class Pickers;

// The program's window; it creates the one shell state. A catalog asked for at the program's
// start is handed to the store before the first loads begin.
class PelkoApp : public QMainWindow {
  public:
    explicit PelkoApp(std::shared_ptr<const Platform> platform = Platform::system(),
                      std::shared_ptr<Pickers> pickers = nullptr,
                      std::unique_ptr<CatalogPrefetch> startCatalog = nullptr);
    PelkoAppState& state() const { return *_state; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    PelkoAppState* _state;
    QSize _firstSize; // as fitted before the first show
    bool _fittedWithFrame = false;
};
