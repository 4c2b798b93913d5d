#pragma once

#include "platform/Platform.h"

#include <QMainWindow>
#include <memory>

class PelkoAppState;
class Pickers;

// The program's window; it creates the one shell state.
class PelkoApp : public QMainWindow {
  public:
    explicit PelkoApp(std::shared_ptr<const Platform> platform = Platform::system(),
                      std::shared_ptr<Pickers> pickers = nullptr);
    PelkoAppState& state() const { return *_state; }

  private:
    PelkoAppState* _state;
};
