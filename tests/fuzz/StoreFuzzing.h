#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

// What the client fuzzers share: one application object for the whole run, quiet
// logging, and a task run to its end in a local event loop.
namespace StoreFuzzing {

inline void startApplication(int* argc, char*** argv) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication application(*argc, *argv);
}

// Failures the task raises are the readers refusing an answer: expected, and dropped.
// A task that never ends is a fault of its own.
inline void run(QCoro::Task<> task) {
    bool finished = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception&) {
        }
        finished = true;
        loop.quit();
    };
    runner();
    if (!finished) {
        QTimer::singleShot(30000, &loop, [] {
            std::fprintf(stderr, "a store operation did not finish within 30 s\n");
            std::abort();
        });
        loop.exec();
    }
}

template <typename T> QCoro::Task<> discardResult(QCoro::Task<T> task) {
    co_await std::move(task);
}

} // namespace StoreFuzzing
