#pragma once

#include "core/Records.h"

#include <QFrame>

class QLabel;
class QProgressBar;

// One job of the download queue: state icon, title, progress bar and the token line.
// showJob() redraws it from the job in place.
class JobCard : public QFrame {
  public:
    explicit JobCard(QWidget* parent = nullptr);
    void showJob(const Job& job);

    // The small line under the bar: the token and "已保存" or the whole percent.
    static QString statusLine(const Job& job);

  private:
    QLabel* _icon;
    QLabel* _title;
    QProgressBar* _bar;
    QLabel* _status;
};
