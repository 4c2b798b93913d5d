#pragma once

#include <QLabel>
#include <QStringList>
#include <QTimer>

// Short messages at the bottom of the window. Each stays 4 seconds; a new one replaces
// the one on screen.
class SnackBar : public QLabel {
public:
    explicit SnackBar(QWidget* host);

    void show(const QString& message);
    // Every message shown so far, oldest first.
    const QStringList& history() const { return _history; }

    static constexpr int displayMs = 4000;

private:
    void place();
    QWidget* _host;
    QTimer _timer;
    QStringList _history;
};
