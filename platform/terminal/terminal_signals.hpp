// The process-wide signal handlers of the real terminal and the state they share with
// it: break, resize, stop and continue, faults. The handlers only set flags, write the
// prepared restoration bytes and put termios back; the terminal acts on the flags. A
// break that the program does not answer in time is ended by the signal thread.
#pragma once

#include <termios.h>

#include <atomic>
#include <csignal>
#include <string_view>

namespace platform::terminal_signals {

// owner: terminal signals (all of this block); written outside the handlers only. Atomic
// (lock-free, so safe in a handler) because the handlers run on the signal thread.
extern std::atomic<int> WakeFd;          // the self-pipe that wakes a blocked read
extern std::atomic<int> OutputFd;        // where the restoration bytes go
extern std::atomic<int> InputFd;         // whose termios is put back
extern std::atomic<int> TermiosChanged;  // SavedTermios must be put back
extern std::atomic<int> ChildRunning;    // the terminal belongs to the child
extern std::atomic<int> ChildPid;        // the child the execute service waits for
extern std::atomic<int> ResizePending;
// Set after the program was continued (SIGCONT): the terminal must be taken again.
extern std::atomic<int> ContinuePending;
// Set when a stop handler gave the terminal back (main screen, termios) before the stop;
// a stop no handler saw (SIGSTOP) left the alternate screen in force.
extern std::atomic<int> StopGaveTerminalBack;
// Set for good by a break signal, to its number (until the handlers are installed again):
// the program is ending, so no stop signal stops it any more (a stop would hold it where
// it is), and a child started from now on is passed the signal as soon as it runs.
extern std::atomic<int> BreakSignalled;
// How often the program went to stop for a stop signal (its child's stop with it or not).
extern std::atomic<unsigned> StopsTaken;
extern struct termios SavedTermios;  // written before the handlers are installed

// While a child runs, Ctrl-C is the child's: the signal thread leaves SIGINT pending (it
// is taken by the execute service once the child has ended), so that a Ctrl-C that ended
// the child is never decided on after the program has taken the terminal back. Returns
// once the signal thread takes signals as asked (at once when there is no signal thread).
void HoldInterruptsForChild(bool hold);

// For tests: called on the signal thread after it has taken a signal, before it acts on
// it (a slow signal thread). Null: none.
extern std::atomic<void (*)()> SignalTakenHook;  // owner: terminal signals

// Whether a break has come or is on its way: asked after a continue, before the program
// would be stopped again for a terminal that is another job's ("kill %1" of a stopped
// job sends SIGTERM and SIGCONT). Waits a moment for the signal thread when nothing is
// there yet.
bool BreakComing();

// The bytes that give the terminal back (kept ready: the handlers only write them).
void SetRestoreBytes(std::string_view bytes);
// What is written when a break is not answered in time (see InstallHandlers): the
// restoration, then the closing line below the start row. Empty: nothing is written.
void SetUnansweredBreakBytes(std::string_view bytes);

// Installs the handlers. SIGINT, SIGTERM and SIGHUP are blocked in the calling thread (and
// so in every thread it starts later) and taken by a signal thread of their own, so that
// they are seen whatever the program's threads are blocked in (a folder on a filesystem
// that never answers). The break they request must end the program within
// unansweredBreakMs (not counting the time a child runs); otherwise the signal thread
// gives the terminal back itself, writes the unanswered-break bytes and ends the process
// with the break's exit code. 0: never. The fault handlers run on an alternate stack, so
// that a stack overflow of the calling thread still gives the terminal back.
void InstallHandlers(int unansweredBreakMs);
void RemoveHandlers();

}  // namespace platform::terminal_signals
