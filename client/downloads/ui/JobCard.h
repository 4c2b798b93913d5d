#pragma once

#include "core/Records.h"

#include <QFrame>
#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;

// One job of the download queue: state icon, title, progress bar, the token line and, while
// the job runs, a button that cancels it. showJob() redraws it from the job in place.
class JobCard : public QFrame {
  public:
    JobCard(std::function<void(const Job*)> cancel, QWidget* parent = nullptr);
    void showJob(const Job& job);

    // The small line under the bar: the token and "已保存" or the whole percent.
    static QString statusLine(const Job& job);

  private:
    QLabel* _icon;
    QLabel* _title;
    QProgressBar* _bar;
    QLabel* _status;
    QToolButton* _cancel;
    const Job* _shown = nullptr;
};
