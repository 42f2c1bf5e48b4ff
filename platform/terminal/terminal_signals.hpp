// The process-wide signal handlers of the real terminal and the state they share with
// it: break, resize, stop and continue, faults. The handlers only set flags, write the
// prepared restoration bytes and put termios back; the terminal acts on the flags.
#pragma once

#include <termios.h>

#include <csignal>
#include <string_view>

namespace platform::terminal_signals {

// owner: terminal signals (all of this block); written outside the handlers only
extern volatile sig_atomic_t WakeFd;          // the self-pipe that wakes a blocked read
extern volatile sig_atomic_t OutputFd;        // where the restoration bytes go
extern volatile sig_atomic_t InputFd;         // whose termios is put back
extern volatile sig_atomic_t TermiosChanged;  // SavedTermios must be put back
extern volatile sig_atomic_t ChildRunning;    // the terminal belongs to the child
extern volatile sig_atomic_t ChildPid;        // the child the execute service waits for
extern volatile sig_atomic_t ResizePending;
// Set after the program was continued (SIGCONT): the terminal must be taken again.
extern volatile sig_atomic_t ContinuePending;
extern struct termios SavedTermios;

// The bytes that give the terminal back (kept ready: the handlers only write them).
void SetRestoreBytes(std::string_view bytes);

void InstallHandlers();
void RemoveHandlers();

}  // namespace platform::terminal_signals
