#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>

// The application object of a start-up probe. Once a frame in which a widget the probe waits
// for was painted has been handed to the screen, it prints "frame <ns>" on standard output:
// the moment on the monotonic clock the launcher also reads, so the launcher can tell the
// time from its start of the process. The program then runs on until it is stopped.
class FrameProbe : public QApplication {
  public:
    // `awaited` tells whether a widget receiving a paint event is one the probe waits for.
    FrameProbe(int& argc, char** argv, std::function<bool(QObject*)> awaited)
        : QApplication(argc, argv), _awaited(std::move(awaited)) {}

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && !_painted && _awaited(receiver)) _painted = true;
        const bool handled = QApplication::notify(receiver, event);
        // A window's first frame is drawn for its expose event, later ones for update requests;
        // the widgets' paint events arrive inside either, before the frame goes to the screen.
        if (_painted && !_reported && (type == QEvent::Expose || type == QEvent::UpdateRequest)) {
            _reported = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("frame %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
            std::fflush(stdout);
        }
        return handled;
    }

  private:
    std::function<bool(QObject*)> _awaited;
    bool _painted = false;
    bool _reported = false;
};
