#pragma once

class QProcess;

// Work the user waits for but does not watch (transfers, extraction) runs below the
// window's priority: with every core busy, the window still answers at once, and the work
// loses nothing while a core is free.
namespace BackgroundPriority {

// The process, once started, runs below normal priority.
void lowerForProcess(QProcess& process);
// The calling thread runs below normal priority from now on.
void lowerThisThread();

} // namespace BackgroundPriority
