#pragma once

#include <QLabel>
#include <QQueue>
#include <QStringList>
#include <QTimer>

// Short messages at the bottom of the window, shown one after another: each stays 4
// seconds, and a message that arrives meanwhile waits its turn, so a failure is never
// hidden by the message before it.
class SnackBar : public QLabel {
  public:
    explicit SnackBar(QWidget* host);

    // Shows the message now, or after the ones already on screen and waiting.
    void show(const QString& message);
    // Every message asked for so far, oldest first, whether shown yet or still waiting.
    const QStringList& history() const { return _history; }
    // Messages waiting for the one on screen to go.
    int waiting() const { return _waiting.size(); }

    // Room kept free at the bottom of the host, such as the bottom navigation bar's.
    void setBottomInset(int inset);

    static constexpr int displayMs = 4000;

  private:
    void showNext();
    void place();
    QWidget* _host;
    QTimer _timer;
    QQueue<QString> _waiting;
    QStringList _history;
    int _bottomInset = 0;
};
