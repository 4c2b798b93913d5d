#pragma once

#include "core/CatalogReader.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class Platform;
class QThread;

// The public catalog, asked for and read on a thread of its own from the program's start
// while the window is being built, so that the window can open with the gateway's packs
// instead of drawing the demonstration catalog first and the gateway's a moment later.
// Taken by the first catalog load, in place of a request of its own.
class CatalogPrefetch {
  public:
    // Starts when the client configuration is in cloud mode and names a gateway; nothing
    // otherwise.
    static std::unique_ptr<CatalogPrefetch> start(const Platform& platform);
    // An answer still awaited is abandoned; its thread ends at once.
    ~CatalogPrefetch();
    CatalogPrefetch(const CatalogPrefetch&) = delete;
    CatalogPrefetch& operator=(const CatalogPrefetch&) = delete;

    // Blocks until the request has ended or `wait` has passed; answers whether it has ended.
    bool waitFor(std::chrono::milliseconds wait);
    // The catalog as a load reads the answer, once the request has ended; nothing when it
    // failed or was refused. Completes at once when the request has already ended.
    QCoro::Task<std::optional<ReadCatalog>> catalog();

  private:
    CatalogPrefetch();
    void _settle(std::optional<ReadCatalog> catalog);
    friend struct CatalogPrefetchRun;

    std::mutex _mutex;
    std::condition_variable _settled;
    bool _done = false;
    QPromise<std::optional<ReadCatalog>> _promise;
    QFuture<std::optional<ReadCatalog>> _result;
    QThread* _thread = nullptr;
};

// How long the window, before it is first shown, waits for the catalog asked for at start;
// an answer that comes later is taken as soon as it comes.
inline constexpr std::chrono::milliseconds startCatalogWait{150};
