#include "shell/WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QSize firstWindowSize(const QSize& available, const QSize& frame) {
    const QSize room = (available - frame).expandedTo(QSize(1, 1));
    return preferredWindowSize.boundedTo(room);
}

void fitToScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // Before the first show the frame is unknown (zero); afterwards it is what the window
    // system drew around the contents.
    const QSize frame = window->isVisible() ? window->frameGeometry().size() - window->size() : QSize(0, 0);
    const QSize size = firstWindowSize(available.size(), frame);
    window->resize(size);
    const QSize outer = size + frame;
    window->move(available.left() + (available.width() - outer.width()) / 2,
                 available.top() + (available.height() - outer.height()) / 2);
}
