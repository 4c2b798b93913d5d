#pragma once

#include "shell/KeyedRows.h"
#include "shell/Page.h"

class Empty;
class PageIntro;
struct Job;

// The download queue (page "下载队列"): one card per job, newest first. It has no
// controls; jobs cannot be paused, cancelled or removed.
class DownloadsPage : public ScrollingPage {
  public:
    explicit DownloadsPage(PelkoAppState& app);
    void refresh() override;

  private:
    // Redraws the cards once this turn, for progress the shell does not redraw for.
    void _followProgress();

    PageIntro* _intro;
    Empty* _empty;
    KeyedRows<const Job*>* _cards;
    bool _progressPending = false;
};
