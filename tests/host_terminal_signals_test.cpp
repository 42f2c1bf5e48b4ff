// The real terminal's signal handlers on a pseudo-terminal: breaks, Ctrl-C and
// termination while a child runs, resizing, a stop before full-screen mode.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/dos/dos_services.hpp"
#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal_signals.hpp"
#include "support/pty_terminal.hpp"

using namespace platform;

#ifdef VELK_HAVE_VTERM

// Signals reach the terminal's handlers: these tests install them.
class PtyTerminalWithSignals : public PtyTerminal {
protected:
    HostTerminal& StartWithHandlers() {
        HostTerminalOptions options;
        options.InputFd = slave_;
        options.OutputFd = slave_;
        options.CursorReportTimeoutMs = 2000;
        options.UnansweredBreakMs = 0;  // these tests answer their breaks themselves
        terminal_ = std::make_unique<HostTerminal>(options);
        return *terminal_;
    }
    // Installed as the terminal in use: the execute service hands it to its child.
    HostTerminal& StartWithHandlersInUse() {
        HostTerminal& terminal = StartWithHandlers();
        InstallTerminal(std::move(terminal_));
        inUse_ = &terminal;
        return terminal;
    }
};

// The break signals are taken by the terminal's signal thread: the flag is set soon after.
bool BreakSeenWithin(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!BreakPending() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return BreakPending();
}

TEST_F(PtyTerminalWithSignals, TerminationSignalsWakeABlockedKeyReadAsABreak) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        HostTerminal& terminal = StartWithHandlers();
        ClearBreak();
        ASSERT_TRUE(terminal.EnterFullScreen());
        std::thread sender([signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), signal);
        });
        EXPECT_FALSE(terminal.ReadKey(true).has_value()) << "signal " << signal;
        sender.join();
        EXPECT_TRUE(BreakPending()) << "signal " << signal;
        ClearBreak();
        terminal_.reset();
    }
}

TEST_F(PtyTerminalWithSignals, CtrlCWhileAChildRunsIsTheChilds) {
    HostTerminal& terminal = StartWithHandlers();
    ClearBreak();
    terminal.SuspendForChild(0x07);
    kill(getpid(), SIGINT);
    EXPECT_FALSE(BreakSeenWithin(std::chrono::milliseconds(200)));
    kill(getpid(), SIGTERM);
    EXPECT_TRUE(BreakSeenWithin(std::chrono::seconds(30))) << "termination still ends the program";
    // The Ctrl-C is left for the execute service to take once its child has ended.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    const timespec none{};
    EXPECT_EQ(sigtimedwait(&interrupts, nullptr, &none), SIGINT);
    terminal.ResumeAfterChild();
    ClearBreak();
}

// A Ctrl-C that ends the child reaches the program too (the terminal signals the whole
// group in front, the program with the child): however late the signal thread acts on
// it, it is not taken for the program's once the child has ended. A Ctrl-C after the
// child is the program's again.
TEST_F(PtyTerminalWithSignals, CtrlCThatEndsTheChildIsNeverABreakHoweverLateItIsTaken) {
    StartWithHandlersInUse();
    ClearBreak();
    terminal_signals::SignalTakenHook = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    EXPECT_EQ(platform::Execute("/bin/sh", "/c kill -INT $PPID; kill -INT $$; sleep 30"), DosOk);
    EXPECT_FALSE(BreakSeenWithin(std::chrono::seconds(1)));
    kill(getpid(), SIGINT);
    EXPECT_TRUE(BreakSeenWithin(std::chrono::seconds(30)));
    terminal_signals::SignalTakenHook = nullptr;
    ClearBreak();
}

TEST_F(PtyTerminalWithSignals, TerminationWhileAChildRunsEndsTheChildToo) {
    StartWithHandlers();
    ClearBreak();
    const std::string base = "/tmp/velk-child-" + std::to_string(getpid());
    std::thread sender([&] {
        // Once the child runs, end the program as a kill or a closed terminal would.
        for (int i = 0; i < 5000 && access((base + ".started").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(getpid(), SIGTERM);
    });
    // The shell waits for its sleep, whose number it leaves behind so the test can end it.
    EXPECT_EQ(platform::Execute("/bin/sh", "/c touch " + base + ".started; sleep 5 & echo $! > " + base +
                                               ".sleep; wait $!; touch " + base + ".survived"),
              DosOk);
    sender.join();
    EXPECT_TRUE(BreakPending());
    EXPECT_NE(access((base + ".started").c_str(), F_OK), -1);
    EXPECT_EQ(access((base + ".survived").c_str(), F_OK), -1) << "the program waited for the whole child";
    if (FILE* pidFile = std::fopen((base + ".sleep").c_str(), "r"); pidFile != nullptr) {
        int sleeper = 0;
        if (std::fscanf(pidFile, "%d", &sleeper) == 1 && sleeper > 0) kill(sleeper, SIGKILL);
        std::fclose(pidFile);
    }
    for (const char* suffix : {".started", ".survived", ".sleep"}) unlink((base + suffix).c_str());
    ClearBreak();
}

// The same as a signal that comes between the child's start and the moment the program
// knows its number (a loaded machine makes that window long): the child ends as soon as
// it is known.
TEST_F(PtyTerminalWithSignals, TerminationJustBeforeAChildStartsEndsTheChildToo) {
    StartWithHandlers();
    ClearBreak();
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(BreakSeenWithin(std::chrono::seconds(30)));
    const std::string survived = "/tmp/velk-child-" + std::to_string(getpid()) + ".survived";
    EXPECT_EQ(platform::Execute("/bin/sh", "/c sleep 30; touch " + survived), DosOk);
    EXPECT_EQ(access(survived.c_str(), F_OK), -1) << "the program waited for the whole child";
    unlink(survived.c_str());
    ClearBreak();
}

TEST_F(PtyTerminalWithSignals, ResizeBelow80x25ShowsTheNoticeAndBackRepaints) {
    HostTerminal& terminal = StartWithHandlers();
    ASSERT_TRUE(terminal.EnterFullScreen());
    const ScreenImage screen = Filled('#', 0x07);
    terminal.Present(screen, 3, CursorState{}, true);
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 20;
    ioctl(master_, TIOCSWINSZ, &size);
    raise(SIGWINCH);
    terminal.Present(screen, 3, CursorState{}, true);
    Settle();
    EXPECT_EQ(screen_.RowText(1).substr(0, TooSmallNotice.size()), TooSmallNotice);
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    raise(SIGWINCH);
    EXPECT_FALSE(terminal.ReadKey(false).has_value());  // a key poll also repaints
    Settle();
    EXPECT_EQ(screen_.RowText(1), std::string(80, '#'));
    EXPECT_EQ(screen_.RowText(25), std::string(80, '#'));
}

TEST_F(PtyTerminalWithSignals, AStopBeforeTheFullScreenIsRawAgainWhenItBegins) {
    HostTerminal& terminal = StartWithHandlers();
    ClearBreak();
    // Stopped from outside while still in line mode, and continued by another process.
    const pid_t waker = fork();
    ASSERT_GE(waker, 0);
    if (waker == 0) {
        usleep(100'000);
        kill(getppid(), SIGCONT);
        _exit(0);
    }
    kill(getpid(), SIGTSTP);
    waitpid(waker, nullptr, 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    ASSERT_NE(mode.c_lflag & ECHO, 0U) << "the stop gives the terminal back";
    ASSERT_TRUE(terminal.EnterFullScreen());
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON), 0U) << "full-screen mode in the terminal's normal mode";
    EXPECT_EQ(mode.c_iflag & ICRNL, 0U);
}

#else

TEST(PtyTerminalWithSignals, TerminalEmulatorChecks) {
    GTEST_SKIP() << "libvterm is not installed: the pseudo-terminal checks are skipped";
}

#endif
