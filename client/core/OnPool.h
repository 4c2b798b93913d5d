#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <type_traits>

// Runs work on a thread of the pool and resumes the awaiting coroutine on its own thread with
// the result; an exception thrown by the work is rethrown there. The work owns what it was
// given, so whatever it builds or drops (a large parsed document, say) is also freed off the
// interface thread. Pass the work as a named variable: GCC 12 destroys some temporaries of a
// co_await expression twice.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> onPool(QThreadPool& pool, Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    pool.start([promise, work = std::move(work)]() mutable {
        promise->start();
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}
