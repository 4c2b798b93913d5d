/*
 * Runs a secondary load whose failure is reported by signal instead of being thrown at the
 * awaiting caller.
 */
#include "core/Failures.h"
#include "core/Store.h"

#include <QTimer>

QCoro::Task<> Store::_followUp(QCoro::Task<> step, QString failurePrefix) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        _reportFollowUpFailure(failurePrefix, e);
    }
}

void Store::_reportFollowUpFailure(const QString& failurePrefix, const std::exception& failure) {
    const QString message = failurePrefix + textForm(failure);
    // The message is captured by value because the signal goes out from the event loop, after the
    // caught exception is gone.
    QTimer::singleShot(0, this, [this, message] { Q_EMIT followUpFailed(message); });
}
