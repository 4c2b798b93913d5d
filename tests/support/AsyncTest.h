#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTest>

// Runs a task to its end inside a local event loop; the test fails if it takes longer
// than timeoutMs. Answers the task's result, or rethrows its failure.
template <typename T> T await(QCoro::Task<T> task, int timeoutMs = 15000) {
    bool finished = false;
    std::optional<T> result;
    std::exception_ptr failure;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    runner();
    if (!QTest::qWaitFor([&] { return finished; }, timeoutMs))
        qFatal("await: the task did not finish within %d ms", timeoutMs);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 15000) {
    bool finished = false;
    std::exception_ptr failure;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    runner();
    if (!QTest::qWaitFor([&] { return finished; }, timeoutMs))
        qFatal("await: the task did not finish within %d ms", timeoutMs);
    if (failure) std::rethrow_exception(failure);
}

// The text form of the failure a task raises; fails the test when it completes normally.
template <typename T> QString failureText(QCoro::Task<T> task, int timeoutMs = 15000) {
    try {
        await(std::move(task), timeoutMs);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}
