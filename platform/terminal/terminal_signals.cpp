// Signal handlers of the real terminal. Async-signal-safe calls only: write, read of
// plain flags, tcgetpgrp, getpgrp, tcsetattr, sigaction, sigprocmask, kill, raise.
#include "platform/terminal/terminal_signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/terminal/terminal.hpp"

namespace platform {

namespace terminal_signals {

volatile sig_atomic_t WakeFd = -1;
volatile sig_atomic_t OutputFd = -1;
volatile sig_atomic_t InputFd = -1;
volatile sig_atomic_t TermiosChanged = 0;
volatile sig_atomic_t ChildRunning = 0;
volatile sig_atomic_t ChildPid = 0;
volatile sig_atomic_t ResizePending = 0;
volatile sig_atomic_t ContinuePending = 0;
struct termios SavedTermios {};

namespace {

char restoreBytes[64] = {};               // owner: terminal signals
volatile sig_atomic_t restoreLength = 0;  // owner: terminal signals

void WakeUp() {
    const int fd = WakeFd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
}

// Colours, cursor, scrolling and main screen back, termios as found at start.
void GiveTerminalBack() {
    const int output = OutputFd;
    if (output >= 0 && restoreLength > 0) {
        [[maybe_unused]] const ssize_t ignored =
            write(output, restoreBytes, static_cast<std::size_t>(restoreLength));
    }
    const int input = InputFd;
    if (input >= 0 && TermiosChanged) tcsetattr(input, TCSANOW, &SavedTermios);
}

// True when the program's process group has the terminal: only then may it be changed
// (a program in the background would change the terminal of the job in front).
bool InForeground() {
    const int fd = InputFd >= 0 ? static_cast<int>(InputFd) : static_cast<int>(OutputFd);
    if (fd < 0) return false;
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

void OnBreakSignal(int signal) {
    if (signal == SIGINT && ChildRunning) return;  // the child gets it too and deals with it
    const int saved = errno;
    // The program waits for its child before it can end: the child is asked to end too
    // (a hang-up reaches it only when the terminal's controlling process has ended).
    if (const pid_t child = ChildPid; child > 0) kill(child, signal);
    RequestBreak();
    WakeUp();
    errno = saved;
}

void OnResize(int) {
    const int saved = errno;
    ResizePending = 1;
    WakeUp();
    errno = saved;
}

void OnBrokenPipe(int) {
    // A write to a terminal or pipe that went away fails with EPIPE and is handled there.
}

void OnFault(int signal) {
    GiveTerminalBack();
    // The handler was installed with SA_RESETHAND: raising again ends as the fault would.
    raise(signal);
}

// Stops the program as the signal's default action does, and returns once continued.
void StopByDefaultAction(int signal) {
    struct sigaction standard {};
    struct sigaction own {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, &own);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(signal);  // stopped here until SIGCONT
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(signal, &own, nullptr);
}

// SIGTSTP from outside (Ctrl-Z is a key in full-screen mode), SIGTTIN and SIGTTOU: the
// terminal is given back as at the end, then the program stops. While a child runs the
// terminal is the child's: it is left alone, and a stop request is passed on.
void OnStopSignal(int signal) {
    const int saved = errno;
    const bool child = ChildRunning != 0;
    if (child) {
        if (const pid_t pid = ChildPid; pid > 0 && signal == SIGTSTP) kill(pid, signal);
    } else if (InForeground()) {
        GiveTerminalBack();
    }
    StopByDefaultAction(signal);
    if (!ChildRunning) {
        ContinuePending = 1;
        WakeUp();
    }
    errno = saved;
}

void OnContinue(int) {
    const int saved = errno;
    if (!ChildRunning) {
        ContinuePending = 1;
        WakeUp();
    }
    errno = saved;
}

constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Every signal whose default action ends the program at once, faults and quit alike.
// SIGXFSZ is not among them: it is ignored, so a write past the file-size limit fails with
// an error code (the dump then says so and keeps the old file) instead of ending the program.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU};

struct SavedHandlers {
    struct sigaction Break[std::size(BreakSignals)];
    struct sigaction Stop[std::size(StopSignals)];
    struct sigaction Fault[std::size(FaultSignals)];
    struct sigaction Continue;
    struct sigaction Resize;
    struct sigaction Pipe;
    struct sigaction FileSize;
};
SavedHandlers previousHandlers;  // owner: terminal signals
bool handlersInstalled = false;  // owner: terminal signals

}  // namespace

void SetRestoreBytes(std::string_view bytes) {
    restoreLength = 0;
    const std::size_t length = std::min(bytes.size(), sizeof restoreBytes);
    if (length > 0) std::memcpy(restoreBytes, bytes.data(), length);
    restoreLength = static_cast<sig_atomic_t>(length);
}

void InstallHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read wakes up
    action.sa_handler = OnBreakSignal;
    for (std::size_t i = 0; i < std::size(BreakSignals); ++i)
        sigaction(BreakSignals[i], &action, &previousHandlers.Break[i]);
    action.sa_handler = OnStopSignal;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        sigaction(StopSignals[i], &action, &previousHandlers.Stop[i]);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, &previousHandlers.Continue);
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, &previousHandlers.Resize);
    action.sa_handler = OnBrokenPipe;
    sigaction(SIGPIPE, &action, &previousHandlers.Pipe);
    action.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &action, &previousHandlers.FileSize);
    action.sa_handler = OnFault;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < std::size(FaultSignals); ++i)
        sigaction(FaultSignals[i], &action, &previousHandlers.Fault[i]);
    handlersInstalled = true;
}

void RemoveHandlers() {
    if (!handlersInstalled) return;
    for (std::size_t i = 0; i < std::size(BreakSignals); ++i)
        sigaction(BreakSignals[i], &previousHandlers.Break[i], nullptr);
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        sigaction(StopSignals[i], &previousHandlers.Stop[i], nullptr);
    for (std::size_t i = 0; i < std::size(FaultSignals); ++i)
        sigaction(FaultSignals[i], &previousHandlers.Fault[i], nullptr);
    sigaction(SIGCONT, &previousHandlers.Continue, nullptr);
    sigaction(SIGWINCH, &previousHandlers.Resize, nullptr);
    sigaction(SIGPIPE, &previousHandlers.Pipe, nullptr);
    sigaction(SIGXFSZ, &previousHandlers.FileSize, nullptr);
    handlersInstalled = false;
}

}  // namespace terminal_signals

void NoteRunningChild(int pid) { terminal_signals::ChildPid = pid; }

}  // namespace platform
