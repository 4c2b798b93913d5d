#include "core/CatalogPrefetch.h"

#include "core/Async.h"
#include "core/ConfigFiles.h"
#include "core/GatewayRequest.h"
#include "platform/Platform.h"

#include <QCoro/QCoroFuture>
#include <QThread>

// The request and its read, in the prefetch's thread. A named function rather than a lambda:
// GCC 12 mishandles coroutine lambdas.
struct CatalogPrefetchRun {
    static QCoro::Task<> run(CatalogPrefetch* prefetch, GatewayRequest request) {
        std::optional<ReadCatalog> catalog;
        try {
            const GatewayReply reply = co_await callService(Service::Catalog, std::move(request));
            catalog = readCatalog(reply.text, false);
        } catch (const std::exception&) {
            // Left to the first catalog load, which asks again and reports what it meets.
        }
        prefetch->_settle(std::move(catalog));
    }
};

CatalogPrefetch::CatalogPrefetch() : _result(_promise.future()) {
    _promise.start();
}

std::unique_ptr<CatalogPrefetch> CatalogPrefetch::start(const Platform& platform) {
    GatewayRequest request;
    try {
        const std::optional<Json> config = firstJsonObjectFile(clientConfigCandidates(platform));
        if (!isCloudMode(config)) return nullptr;
        request.url = resolveEndpoint(*config, QStringLiteral("/catalog"));
    } catch (const std::exception&) {
        return nullptr; // the first catalog load meets the same fault and reports it
    }

    std::unique_ptr<CatalogPrefetch> prefetch(new CatalogPrefetch());
    CatalogPrefetch* self = prefetch.get();
    self->_thread = new QThread();
    self->_thread->setObjectName(QStringLiteral("catalog prefetch"));
    // Run by the new thread itself, just before its event loop starts: the request and its
    // network access manager belong to that thread, whose loop carries the answer in.
    QObject::connect(
        self->_thread, &QThread::started, self->_thread,
        [self, request = std::move(request)]() mutable {
            launch(CatalogPrefetchRun::run(self, std::move(request)), "catalog prefetch");
        },
        Qt::DirectConnection);
    self->_thread->start();
    return prefetch;
}

CatalogPrefetch::~CatalogPrefetch() {
    // Once the thread's loop has stopped, an answer still under way can never resume the
    // request, so nothing reaches this object after it is gone.
    _thread->quit();
    _thread->wait();
    delete _thread;
}

void CatalogPrefetch::_settle(std::optional<ReadCatalog> catalog) {
    _promise.addResult(std::move(catalog));
    _promise.finish();
    {
        const std::lock_guard lock(_mutex);
        _done = true;
    }
    _settled.notify_all();
}

bool CatalogPrefetch::waitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(_mutex);
    return _settled.wait_for(lock, wait, [this] { return _done; });
}

QCoro::Task<std::optional<ReadCatalog>> CatalogPrefetch::catalog() {
    co_return co_await _result;
}
