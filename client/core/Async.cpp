#include "core/Async.h"

#include <QDebug>

namespace {
QCoro::Task<> logFailure(QCoro::Task<> task, const char* what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning().noquote() << what << "failed:" << QString::fromUtf8(e.what());
    }
}
} // namespace

void launch(QCoro::Task<> task, const char* what) {
    // A QCoro task that is dropped before it finishes frees itself when it completes.
    logFailure(std::move(task), what);
}
