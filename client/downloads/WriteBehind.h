#pragma once

#include <QtGlobal>

// Has the system start writing a download to the disk while it arrives, a window at a time,
// so that the sync before the final rename waits for the last few megabytes only, and the
// memory the system holds in unwritten pages stays small. Where the system offers no such
// call, the sync at the end does all the work, as before.
class WriteBehind {
  public:
    // Everything of the file from `from` (where this transfer began writing) up to `end` has
    // been handed to the system.
    void wrote(int descriptor, qint64 from, qint64 end);

  private:
    qint64 _startedUpTo = -1;
};
