#pragma once

#include "core/Records.h"

#include <QCoro/QCoroTask>

class PelkoAppState;

// Starts downloads from the pack cards: checks the account and the queue, asks for the
// folder and reports each outcome through the shell's messenger.
class DownloadController {
  public:
    explicit DownloadController(PelkoAppState& app);

    QCoro::Task<> _download(Pack pack);

  private:
    PelkoAppState& _app;
};
