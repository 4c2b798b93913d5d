/*
 * Queues messages and lets a single-shot timer step through them: show() starts the chain when it
 * is idle, and each timeout brings the next message or hides the label once the queue is empty.
 */
#include "shell/SnackBar.h"

#include "shell/Theme.h"

SnackBar::SnackBar(QWidget* host) : QLabel(host), _host(host) {
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setStyleSheet(
        QStringLiteral("background: #E6E8F0; color: #10131C; border-radius: 8px; padding: 12px 18px;"));
    setFont(Theme::font(14));
    _timer.setSingleShot(true);
    _timer.setInterval(displayMs);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { showNext(); });
    hide();
}

void SnackBar::show(const QString& message) {
    _history << message;
    _waiting.enqueue(message);
    // A running timer means a message is still on screen.
    if (!_timer.isActive()) showNext();
}

void SnackBar::showNext() {
    if (_waiting.isEmpty()) {
        hide();
        return;
    }
    setText(_waiting.dequeue());
    place();
    raise();
    QLabel::show();
    _timer.start();
}

void SnackBar::place() {
    const int width = qMin(560, _host->width() - 32);
    // The width comes first, as the height of wrapped text depends on it.
    setFixedWidth(width);
    adjustSize();
    move((_host->width() - width) / 2, _host->height() - _bottomInset - height() - 24);
}

void SnackBar::setBottomInset(int inset) {
    if (inset == _bottomInset) return;
    _bottomInset = inset;
    if (isVisible()) place();
}
