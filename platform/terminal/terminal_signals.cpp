// Signal handlers of the real terminal. Async-signal-safe calls only: write, read of
// plain flags, tcgetpgrp, getpgrp, tcsetattr, sigaction, sigprocmask, sigpending, kill, raise,
// open, read, close, nanosleep and the thread's own id. The
// break signals are taken by a thread of their own (sigwaitinfo), which also ends a
// break the program does not answer.
#include "platform/terminal/terminal_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "platform/terminal/terminal.hpp"

namespace platform {

namespace terminal_signals {

std::atomic<int> WakeFd = -1;
std::atomic<int> OutputFd = -1;
std::atomic<int> InputFd = -1;
std::atomic<int> TermiosChanged = 0;
std::atomic<int> ChildRunning = 0;
std::atomic<int> ChildPid = 0;
std::atomic<int> ResizePending = 0;
std::atomic<int> ContinuePending = 0;
std::atomic<int> StopGaveTerminalBack = 0;
std::atomic<int> BreakSignalled = 0;
std::atomic<unsigned> StopsTaken = 0;
struct termios SavedTermios {};
std::atomic<void (*)()> SignalTakenHook = nullptr;

namespace {

char restoreBytes[64] = {};               // owner: terminal signals
volatile sig_atomic_t restoreLength = 0;  // owner: terminal signals

constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A break signal sent and not yet taken by the signal thread (sigpending is safe here); a
// Ctrl-C left pending while a child runs is the child's.
bool BreakSignalPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (const int signal : BreakSignals)
        if (sigismember(&pending, signal) == 1 && !(signal == SIGINT && ChildRunning)) return true;
    return false;
}

// The signal thread, as the host numbers its threads (0: none).
std::atomic<int> signalThreadHostId = 0;  // owner: terminal signals

// Whether the signal thread is asleep in its wait (the host's state of the thread, read
// with open and read alone): a break signal it has taken is then marked as taken. True
// when the host does not tell.
bool SignalThreadAsleep(int hostId) {
    char path[48] = "/proc/self/task/";
    std::size_t at = std::strlen(path);
    char digits[16];
    std::size_t count = 0;
    for (unsigned value = static_cast<unsigned>(hostId); count == 0 || value != 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) path[at++] = digits[--count];
    std::memcpy(path + at, "/stat", 6);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[256];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return true;
    // "id (name) state ...": the state follows the last ")".
    for (ssize_t i = got - 1; i > 0; --i) {
        if (text[i] == ')') return i + 2 < got && text[i + 2] != 'R';
    }
    return true;
}

// A break signal the signal thread has taken from the kernel but not marked yet is in
// neither BreakSignalled nor the pending set: waits (50 ms at most) until the thread is
// asleep again, so that the two tell it.
void LetTheSignalThreadMarkItsBreak() {
    const int hostId = signalThreadHostId;
    if (hostId == 0 || hostId == static_cast<int>(syscall(SYS_gettid))) return;
    for (int tries = 0; tries < 500 && !SignalThreadAsleep(hostId); ++tries) {
        const timespec pause{0, 100'000};
        nanosleep(&pause, nullptr);
    }
}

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
    const int fd = InputFd >= 0 ? InputFd.load() : OutputFd.load();
    if (fd < 0) return false;
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// The program waits for its child before it can end: the child is asked to end too (a
// hang-up reaches it only when the terminal's controlling process has ended). A stopped
// child would keep the signal pending for ever: it is continued to take it.
void PassBreakToChild(pid_t child, int signal) {
    if (child <= 0 || signal <= 0) return;
    kill(child, signal);
    kill(child, SIGCONT);
}

// A break signal, in its handler or taken by the signal thread. True when it asks for a
// break (Ctrl-C while a child runs is the child's).
bool OnBreak(int signal) {
    if (signal == SIGINT && ChildRunning) return false;  // the child gets it too and deals with it
    // Stored before the child is looked at, as NoteRunningChild stores the child before it
    // looks at this: a child started at the moment the signal comes is passed it by one
    // side or the other (or both), never by neither.
    BreakSignalled = signal;
    // Requested before the child is asked to end: the program, woken by the child's end,
    // finds the break there.
    RequestBreak();
    PassBreakToChild(ChildPid, signal);
    WakeUp();
    return true;
}

void OnBreakSignal(int signal) {
    const int saved = errno;
    OnBreak(signal);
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
    // A program asked to end is not stopped again: "kill %1" of a job stopped in the
    // background sends SIGTERM and SIGCONT, and the job's next touch of the terminal
    // would stop it before the break is taken.
    if (BreakSignalled || BreakSignalPending()) {
        errno = saved;
        return;
    }
    LetTheSignalThreadMarkItsBreak();
    if (BreakSignalled || BreakSignalPending()) {
        errno = saved;
        return;
    }
    const bool child = ChildRunning != 0;
    if (child) {
        if (const pid_t pid = ChildPid; pid > 0 && signal == SIGTSTP) kill(pid, signal);
    } else if (InForeground()) {
        GiveTerminalBack();
        StopGaveTerminalBack = 1;
    }
    ++StopsTaken;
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
sigset_t previousMask;           // owner: terminal signals: the installing thread's mask before

// How long the unanswered-break bytes may wait for the terminal to take them.
constexpr int UnansweredWriteWaitMs = 200;

// Plain storage, here and below: the program's last destructors (the terminal's own
// among them) may still use it after other statics have gone.
std::mutex unansweredLock;         // owner: terminal signals
char unansweredBytes[1024] = {};   // owner: terminal signals, under unansweredLock
std::size_t unansweredLength = 0;  // owner: terminal signals, under unansweredLock
// Never destroyed: the program may end (exit) while it still runs.
std::thread& signalThread = *new std::thread;    // owner: terminal signals
std::atomic<bool> signalThreadStopping = false;  // owner: terminal signals

// Whether the signal thread leaves SIGINT alone (a child runs), asked for by
// HoldInterruptsForChild and confirmed by the thread when it waits with that set.
std::mutex interruptsLock;                     // owner: terminal signals
std::condition_variable interruptsChanged;     // owner: terminal signals
bool interruptsHeld = false;                   // owner: terminal signals, under interruptsLock
unsigned interruptsAsked = 0;                  // owner: terminal signals, under interruptsLock
unsigned interruptsConfirmed = 0;              // owner: terminal signals, under interruptsLock
std::atomic<bool> interruptsWakeSent = false;  // owner: terminal signals: a SIGHUP that only wakes

// An alternate stack for the fault handlers of the installing thread, unless it has one.
alignas(64) char altStack[64 * 1024];  // owner: terminal signals
bool altStackInUse = false;            // owner: terminal signals

sigset_t SignalSet(std::span<const int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) sigaddset(&set, signal);
    return set;
}

void WriteWhileTerminalTakesIt(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, UnansweredWriteWaitMs) <= 0) return;  // a terminal that takes nothing more
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The program did not answer a break: its threads are blocked where no signal reaches
// them. The terminal is given back and the closing line written from here, and the
// process ends with the break's code (a thread blocked in the kernel goes as soon as the
// kernel lets it).
[[noreturn]] void EndUnansweredBreak() {
    {
        const std::lock_guard<std::mutex> guard(unansweredLock);
        if (const int output = OutputFd; output >= 0)
            WriteWhileTerminalTakesIt(output, std::string_view(unansweredBytes, unansweredLength));
    }
    if (const int input = InputFd; input >= 0 && TermiosChanged) tcsetattr(input, TCSANOW, &SavedTermios);
    _exit(BreakExitCode);
}

// The signal thread: takes SIGINT, SIGTERM and SIGHUP (blocked everywhere else) and times
// the break they ask for. While a child runs the program waits for it (it was passed the
// signal), so that time does not count.
void TakeBreakSignals(int unansweredBreakMs) {
    signalThreadHostId = static_cast<int>(syscall(SYS_gettid));
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    while (!signalThreadStopping) {
        sigset_t breaks = SignalSet(BreakSignals);
        {
            const std::lock_guard<std::mutex> guard(interruptsLock);
            if (interruptsHeld) sigdelset(&breaks, SIGINT);
            interruptsConfirmed = interruptsAsked;
        }
        interruptsChanged.notify_all();
        siginfo_t info{};
        int signal = -1;
        if (!deadline) {
            signal = sigwaitinfo(&breaks, &info);
        } else {
            const auto left = std::max<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec wait{static_cast<time_t>(seconds.count()),
                                static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
            signal = sigtimedwait(&breaks, &info, &wait);
        }
        if (signalThreadStopping) return;
        // The wake-up of HoldInterruptsForChild: the set is taken anew above. (Should a
        // SIGHUP the program sent itself be taken for it, the wake-up is taken for that one.)
        if (signal == SIGHUP && info.si_pid == getpid() && interruptsWakeSent.exchange(false)) continue;
        if (signal > 0) {
            if (void (*const hook)() = SignalTakenHook; hook != nullptr) hook();
            if (OnBreak(signal) && !deadline && unansweredBreakMs > 0)
                deadline = Clock::now() + std::chrono::milliseconds(unansweredBreakMs);
            continue;
        }
        if (errno != EAGAIN || !deadline || Clock::now() < *deadline) continue;
        if (ChildRunning) {
            deadline = Clock::now() + std::chrono::milliseconds(unansweredBreakMs);
            continue;
        }
        EndUnansweredBreak();
    }
}

void StartSignalThread(int unansweredBreakMs) {
    // Only the break signals come here: every other signal is still handled where it was.
    sigset_t others;
    sigfillset(&others);
    for (const int fault : FaultSignals) sigdelset(&others, fault);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &others, &before);
    signalThreadStopping = false;
    try {
        signalThread = std::thread(TakeBreakSignals, unansweredBreakMs);
    } catch (...) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!signalThread.joinable()) {
        // Without the thread the handlers take the break signals here, as before.
        const sigset_t breaks = SignalSet(BreakSignals);
        pthread_sigmask(SIG_UNBLOCK, &breaks, nullptr);
    }
}

void StopSignalThread() {
    if (!signalThread.joinable()) return;
    signalThreadStopping = true;
    pthread_kill(signalThread.native_handle(), SIGHUP);  // taken by its wait, not as a break
    signalThread.join();
    signalThreadHostId = 0;
}

void UseAlternateStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    altStackInUse = sigaltstack(&stack, nullptr) == 0;
}

void DropAlternateStack() {
    if (!altStackInUse) return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    altStackInUse = false;
}

}  // namespace

void HoldInterruptsForChild(bool hold) {
    if (!signalThread.joinable()) return;  // the handlers decide, on ChildRunning
    std::unique_lock<std::mutex> guard(interruptsLock);
    if (interruptsHeld == hold) return;
    interruptsHeld = hold;
    const unsigned asked = ++interruptsAsked;
    interruptsWakeSent = true;
    pthread_kill(signalThread.native_handle(), SIGHUP);  // wakes its wait, see TakeBreakSignals
    // The bound only keeps the program going should the thread never answer.
    interruptsChanged.wait_for(guard, std::chrono::seconds(10),
                               [asked] { return interruptsConfirmed == asked; });
}

bool BreakComing() {
    // The signal thread takes a break signal sent with the continue a moment after the
    // program goes on; the signal itself is pending until then.
    constexpr int StepMs = 5;
    constexpr int WaitMs = 20;
    for (int waited = 0;; waited += StepMs) {
        if (BreakSignalled || BreakSignalPending()) return true;
        if (waited >= WaitMs) return false;
        poll(nullptr, 0, StepMs);
    }
}

void SetRestoreBytes(std::string_view bytes) {
    restoreLength = 0;
    const std::size_t length = std::min(bytes.size(), sizeof restoreBytes);
    if (length > 0) std::memcpy(restoreBytes, bytes.data(), length);
    restoreLength = static_cast<sig_atomic_t>(length);
}

void SetUnansweredBreakBytes(std::string_view bytes) {
    const std::lock_guard<std::mutex> guard(unansweredLock);
    unansweredLength = std::min(bytes.size(), sizeof unansweredBytes);
    if (unansweredLength > 0) std::memcpy(unansweredBytes, bytes.data(), unansweredLength);
}

void InstallHandlers(int unansweredBreakMs) {
    BreakSignalled = 0;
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
    UseAlternateStack();
    action.sa_handler = OnFault;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (std::size_t i = 0; i < std::size(FaultSignals); ++i)
        sigaction(FaultSignals[i], &action, &previousHandlers.Fault[i]);
    // The break signals go to the signal thread alone: this thread and those it starts
    // later block them, so that a thread blocked where no signal reaches it never holds one.
    const sigset_t breaks = SignalSet(BreakSignals);
    pthread_sigmask(SIG_BLOCK, &breaks, &previousMask);
    StartSignalThread(unansweredBreakMs);
    handlersInstalled = true;
}

void RemoveHandlers() {
    if (!handlersInstalled) return;
    StopSignalThread();
    {
        const std::lock_guard<std::mutex> guard(interruptsLock);
        interruptsHeld = false;
    }
    interruptsWakeSent = false;
    BreakSignalled = 0;  // a child run after this is no longer the ending program's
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
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    DropAlternateStack();
    SetUnansweredBreakBytes({});
    handlersInstalled = false;
}

}  // namespace terminal_signals

void NoteRunningChild(int pid) {
    terminal_signals::ChildPid = pid;
    // A break that came while the child was being started found no child to pass it on to.
    if (pid > 0) terminal_signals::PassBreakToChild(pid, terminal_signals::BreakSignalled);
}

unsigned ProgramStops() { return terminal_signals::StopsTaken; }

void TakeChildStop(int pid, int signal, unsigned stopsBefore) {
    const bool wholeJob = terminal_signals::StopsTaken != stopsBefore;
    if (!wholeJob && signal != SIGSTOP && signal != SIGTSTP) return;
    // Through the stop handler, which passes SIGTSTP to the child (it is stopped already);
    // discarded where no shell could continue the program (an orphaned process group).
    if (!wholeJob) raise(SIGTSTP);
    kill(pid, SIGCONT);
}

}  // namespace platform
