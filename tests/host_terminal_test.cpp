// The real terminal on a pseudo-terminal whose other end is a terminal emulator
// (libvterm): line output at the cursor, full-screen mode and back, pacing, the last
// screen left on the main screen, keys typed during the start, output that is not a
// terminal, a terminal gone away.
#include "platform/terminal/host_terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/dos/dos_services.hpp"
#include "platform/terminal/output_pacing.hpp"
#include "support/drive_fixture.hpp"
#include "support/pty_terminal.hpp"
#include "support/vterm_screen.hpp"

using namespace platform;

namespace {

// A terminal on the two ends of a pipe (output that is no terminal), without signal handlers.
HostTerminalOptions PipeOptions(const int (&fds)[2]) {
    HostTerminalOptions options;
    options.InputFd = fds[0];
    options.OutputFd = fds[1];
    options.InstallSignalHandlers = false;
    return options;
}

}  // namespace

#ifdef VELK_HAVE_VTERM

TEST_F(PtyTerminal, LineOutputAtTheCursorWithEscapesShownAsGlyphs) {
    Feed("\x1b[5;1Hshell prompt\r\n");
    HostTerminal& terminal = Start();
    EXPECT_EQ(terminal.StartRow(), 6) << "from the cursor position report";
    terminal.LineWrite(
        "name\x1b[2J\x1b]0;t\x07"
        "end\r\n",
        0x07);
    terminal.LineWrite("abc\rX\nY", 0x07);
    Settle();
    EXPECT_EQ(screen_.RowText(5).substr(0, 12), "shell prompt") << "not cleared by the name";
    const std::string shown = "name\u2190[2J\u2190]0;t\u2022end";
    EXPECT_EQ(screen_.RowText(6).substr(0, shown.size()), shown);
    EXPECT_EQ(screen_.RowText(7).substr(0, 3), "Xbc");
    EXPECT_EQ(screen_.RowText(8).substr(0, 2), " Y") << "line feed keeps the column";
    EXPECT_EQ(terminal.LineCursorRow(), 8);
    EXPECT_EQ(terminal.LineCursorColumn(), 3);
    EXPECT_EQ(screen_.CursorRow(), 8);
    EXPECT_EQ(screen_.CursorColumn(), 3);
    // The normal attribute is the terminal's own colours; others are colours.
    EXPECT_EQ(screen_.Cell(7, 1).Foreground, -1);
    terminal.LineWrite("\r\nred", 0x0C);
    Settle();
    EXPECT_EQ(screen_.Cell(9, 1).Foreground, 9);  // bright red, ANSI index 9
    EXPECT_EQ(screen_.Cell(9, 1).Background, 0);
}

TEST_F(PtyTerminal, FullScreenAndBackRestoresTheMainScreen) {
    Feed("\x1b[2;1Hbefore");
    HostTerminal& terminal = Start();
    ASSERT_TRUE(terminal.EnterFullScreen());
    const ScreenImage screen = Filled('#', 0x1E);
    terminal.Present(screen, 3, CursorState{5, 6, 0x0607}, true);
    Settle();
    EXPECT_TRUE(screen_.AltScreen());
    EXPECT_EQ(screen_.RowText(25).substr(0, 3), "###");
    EXPECT_EQ(screen_.Cell(25, 80).Background, 4);  // blue
    EXPECT_EQ(screen_.CursorRow(), 6);
    terminal.LeaveFullScreen();
    Settle();
    EXPECT_FALSE(screen_.AltScreen());
    EXPECT_EQ(screen_.RowText(2).substr(0, 6), "before");
    EXPECT_EQ(screen_.CursorRow(), 2);
    EXPECT_EQ(screen_.CursorColumn(), 7);
    EXPECT_TRUE(screen_.CursorVisible());
}

TEST_F(PtyTerminal, NonUrgentPresentsArePacedAndUrgentOnesAreNot) {
    HostTerminal& terminal = Start(/*intervalMs=*/1'000'000);
    ASSERT_TRUE(terminal.EnterFullScreen());
    ScreenImage screen = Filled(' ', 0x07);
    terminal.Present(screen, 3, CursorState{}, false);  // the first one goes out
    const long renders = terminal.Stats().Renders;
    for (int i = 0; i < 1000; ++i) {
        screen[0] = static_cast<std::uint8_t>('0' + i % 10);
        terminal.Present(screen, 3, CursorState{}, false);
    }
    EXPECT_EQ(terminal.Stats().Renders, renders) << "held back inside the interval";
    terminal.Present(screen, 3, CursorState{}, true);
    EXPECT_EQ(terminal.Stats().Renders, renders + 1);
    Settle();
    EXPECT_EQ(screen_.RowText(1).substr(0, 1), "9");
}

// A notice written just before a stretch without console output (a dump, many lookups)
// must not wait for the next output: the DOS services send what pacing held back.
TEST_F(PtyTerminal, ChangesHeldBackForPacingGoOutBeforeAFileIsFlushed) {
    HoldBackAChange(/*intervalMs=*/1'000'000, 'W');
    // In a folder of the test's own: the working folder may be one an ordinary user
    // cannot write to.
    const ScratchFolder scratch("velk-pacing");
    DriveSetting drives;
    drives.Start(scratch.Setting("C=@"), scratch.Root().string());
    TextFile file;
    ASSERT_EQ(CreateForWriting(file, "C:\\PROBE.TXT"), DosOk);
    ASSERT_EQ(WriteLine(file, "line"), DosOk);
    EXPECT_EQ(CloseFile(file), DosOk);  // about to flush to disk: sent first
    Settle();
    EXPECT_EQ(screen_.RowText(1).substr(0, 1), "W");
}

TEST_F(PtyTerminal, ChangesHeldBackForPacingGoOutAtALookupOnceDue) {
    HoldBackAChange(/*intervalMs=*/20, 'L');
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    FindRecord record;
    FindFirstHost("/", AttrAll, record);  // a lookup: the interval has passed
    Settle();
    EXPECT_EQ(screen_.RowText(1).substr(0, 1), "L");
}

// A terminal made later and not in use (a test's, a benchmark's) does not take the hooks
// from the one the program draws on.
TEST_F(PtyTerminal, PacingHooksReachTheTerminalInUseNotTheOneMadeLast) {
    HoldBackAChange(/*intervalMs=*/1'000'000, 'U');
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        HostTerminal later(PipeOptions(fds));
        PresentBeforeBlocking();
        Settle();
        EXPECT_EQ(screen_.RowText(1).substr(0, 1), "U");
    }
    close(fds[0]);
    close(fds[1]);
}

TEST_F(PtyTerminal, EndingInFullScreenLeavesTheLastScreenOnTheMainScreen) {
    Feed("\x1b[1;1Hprompt$ velk\r\n");
    HostTerminal& terminal = Start();
    ASSERT_TRUE(terminal.EnterFullScreen());
    ScreenImage screen = Filled(' ', 0x07);
    const std::string title = "FRAME TITLE";
    for (std::size_t i = 0; i < title.size(); ++i)
        screen[CellOffset(static_cast<int>(i) + 1, 3)] = static_cast<std::uint8_t>(title[i]);
    // Its host characters too: a wide one, and the cell after it in its place.
    HostPlane host{};
    screen[CellOffset(13, 3)] = screen[CellOffset(14, 3)] = '?';
    screen[CellOffset(15, 3)] = '!';
    host[CellIndex(13, 3)] = RegisterHostCharacter("日", 2);
    host[CellIndex(14, 3)] = WideRightHalf;
    terminal.Present(screen, host, 3, CursorState{}, true);
    terminal.Shutdown();
    Settle();
    EXPECT_FALSE(screen_.AltScreen());
    EXPECT_EQ(screen_.RowText(1).substr(0, 12), "prompt$ velk");
    EXPECT_EQ(screen_.RowText(4).substr(0, 16), "FRAME TITLE 日!")
        << "row 2 of the screen, printed from row 2 on";
    EXPECT_TRUE(screen_.CursorVisible());
}

TEST_F(PtyTerminal, AfterAChildTheFirstClearClearsTheChildsOutput) {
    HostTerminal& terminal = Start();
    ASSERT_TRUE(terminal.EnterFullScreen());
    ScreenImage screen = Filled(' ', 0x07);
    terminal.Present(screen, 3, CursorState{1, 2, 0x0607}, true);
    terminal.SuspendForChild(0x07);
    Feed("child output\r\n");
    terminal.ResumeAfterChild();
    EXPECT_EQ(terminal.LineCursorRow(), 3) << "read back after the child";
    // Text written after the child goes over the child's output...
    const std::string notice = "Press any key";
    for (std::size_t i = 0; i < notice.size(); ++i)
        screen[(80 * 4 + i) * 2] = static_cast<std::uint8_t>(notice[i]);
    terminal.Present(screen, 3, CursorState{}, true);
    Settle();
    EXPECT_EQ(screen_.RowText(2).substr(0, 12), "child output");
    EXPECT_EQ(screen_.RowText(5).substr(0, 13), "Press any key");
    // ...until the screen is cleared.
    screen = Filled(' ', 0x07);
    terminal.Present(screen, 3, CursorState{}, false);
    Settle();
    EXPECT_EQ(screen_.RowText(2).substr(0, 12), std::string(12, ' '));
    EXPECT_EQ(screen_.RowText(5).substr(0, 13), std::string(13, ' '));
}

TEST_F(PtyTerminal, AChildThatEndsOnTheLastRowKeepsItsOutputInViewBelowTheNextLine) {
    HostTerminal& terminal = Start();
    ASSERT_TRUE(terminal.EnterFullScreen());
    ScreenImage screen = Filled(' ', 0x07);
    screen[0] = 'E';
    terminal.Present(screen, 3, CursorState{1, 3, 0x0607}, true);
    terminal.SuspendForChild(0x07);
    std::string output;
    for (int line = 1; line <= 40; ++line) output += "line " + std::to_string(line) + "\r\n";
    Feed(output);
    terminal.ResumeAfterChild();
    // The next line of the program would scroll the screen: the real one has scrolled
    // already, so the emulated screen need not (a scroll there is drawn over the output).
    EXPECT_EQ(terminal.LineCursorRow(), 24);
    const std::string notice = "Press any key";
    for (std::size_t i = 0; i < notice.size(); ++i)
        screen[(80 * 24 + i) * 2] = static_cast<std::uint8_t>(notice[i]);
    terminal.Present(screen, 3, CursorState{}, true);
    Settle();
    EXPECT_EQ(screen_.RowText(23).substr(0, 7), "line 40");
    EXPECT_EQ(screen_.RowText(24).substr(0, 7), std::string(7, ' '));
    EXPECT_EQ(screen_.RowText(25).substr(0, 13), "Press any key");
}

// A child that gives the main screen back on its way out (an editor, a pager) must not
// leave the program drawing over the user's main screen.
TEST_F(PtyTerminal, AChildThatLeavesTheAlternateScreenDoesNotCostTheMainScreen) {
    Feed("\x1b[1;1Hprompt$ velk\r\n");
    HostTerminal& terminal = Start();
    ASSERT_TRUE(terminal.EnterFullScreen());
    ScreenImage screen = Filled(' ', 0x07);
    screen[0] = 'E';
    terminal.Present(screen, 3, CursorState{1, 3, 0x0607}, true);
    terminal.SuspendForChild(0x07);
    Feed("\x1b[?1049h\x1b[2Jpager\x1b[?1049l");
    terminal.ResumeAfterChild();
    Settle();
    EXPECT_TRUE(screen_.AltScreen());
    [[maybe_unused]] auto ignored = write(master_, "x", 1);
    ASSERT_TRUE(terminal.ReadKey(true).has_value());
    terminal.Present(screen, 3, CursorState{}, true);
    terminal.LeaveFullScreen();
    Settle();
    EXPECT_FALSE(screen_.AltScreen());
    EXPECT_EQ(screen_.RowText(1).substr(0, 12), "prompt$ velk");
    EXPECT_EQ(screen_.RowText(3).substr(0, 1), " ") << "nothing of the program on the main screen";
}

TEST_F(PtyTerminal, AfterAChildTheKeyThatEndsItBringsTheWholeScreenBack) {
    HostTerminal& terminal = Start(/*intervalMs=*/1'000'000);
    ASSERT_TRUE(terminal.EnterFullScreen());
    ScreenImage screen = Filled(' ', 0x07);
    terminal.Present(screen, 3, CursorState{1, 2, 0x0607}, true);
    // Written just before the child, within the pacing interval: still shown first.
    screen[0] = 'E';
    terminal.Present(screen, 3, CursorState{1, 3, 0x0607}, false);
    terminal.SuspendForChild(0x07);
    Settle();
    EXPECT_EQ(screen_.RowText(1).substr(0, 1), "E");
    EXPECT_EQ(screen_.CursorRow(), 3) << "the child starts at the program's cursor";
    Feed("child output\r\n");
    terminal.ResumeAfterChild();
    [[maybe_unused]] auto ignored = write(master_, "x", 1);
    ASSERT_TRUE(terminal.ReadKey(true).has_value());
    // The saved screen comes back (blank where the child wrote): all of it is drawn.
    terminal.Present(screen, 3, CursorState{}, true);
    Settle();
    EXPECT_EQ(screen_.RowText(3).substr(0, 12), std::string(12, ' '));
    EXPECT_EQ(screen_.RowText(1).substr(0, 1), "E");
}

TEST_F(PtyTerminal, KeysAreReadThroughTheDecoder) {
    HostTerminal& terminal = Start();
    ASSERT_TRUE(terminal.EnterFullScreen());
    [[maybe_unused]] auto ignored = write(master_, "\x1b[B\xc3\xa9", 5);
    const auto down = terminal.ReadKey(true);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->Scan, 80);
    const auto accented = terminal.ReadKey(true);
    ASSERT_TRUE(accented.has_value());
    EXPECT_EQ(accented->Char, 0x82);
    EXPECT_FALSE(terminal.ReadKey(false).has_value());
}

TEST_F(PtyTerminal, KeysTypedBetweenTheStartAndTheFullScreenWaitUnechoedAsTyped) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0U) << "the pty starts in the normal mode";
    Feed("\x1b[2;1Hshell\r\n");
    HostTerminal& terminal = Start();
    ASSERT_EQ(terminal.StartRow(), 3);
    // Typed once the start's question is answered, before full-screen mode asks again.
    [[maybe_unused]] auto ignored = write(master_, "ab\r\x1b[B", 6);
    pollfd typed{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&typed, 1, 2000), 1) << "the keys never reached the terminal's input";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for an echo to show
    termios meanwhile{};
    ASSERT_EQ(tcgetattr(slave_, &meanwhile), 0);
    EXPECT_EQ(meanwhile.c_lflag & (ECHO | ICANON), 0U) << "the terminal was given back meanwhile";
    EXPECT_EQ(meanwhile.c_iflag & ICRNL, 0U);
    for (const int row : {3, 4})
        EXPECT_EQ(screen_.RowText(row).substr(0, 8), std::string(8, ' ')) << "echoed on row " << row;

    ASSERT_TRUE(terminal.EnterFullScreen());
    struct Typed {
        int Char, Scan;
    };
    for (const Typed want : {Typed{'a', 0}, Typed{'b', 0}, Typed{13, 0}, Typed{0, 80}}) {
        const auto key = terminal.ReadKey(false);
        ASSERT_TRUE(key.has_value()) << "key " << want.Char << "/" << want.Scan << " was lost";
        EXPECT_EQ(key->Char, want.Char) << "Enter must stay CR";
        EXPECT_EQ(key->Scan, want.Scan);
    }
    terminal.LeaveFullScreen();
    Settle();
    // An echo would have moved the cursor, and the probe taken the terminal for one
    // without an alternate screen: the main screen would be cleared.
    EXPECT_EQ(screen_.RowText(2).substr(0, 5), "shell");
    // The end gives the terminal back exactly as it was found.
    terminal_.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

TEST_F(PtyTerminal, ATerminalThatWentAwayRequestsABreak) {
    HostTerminal& terminal = Start();
    ClearBreak();
    ASSERT_TRUE(terminal.EnterFullScreen());
    // Hang up: stop the reader (it wakes on one more byte), then close the far end.
    stop_ = true;
    [[maybe_unused]] auto ignored = write(slave_, " ", 1);
    reader_.join();
    close(master_);
    master_ = open("/dev/null", O_RDONLY);
    const ScreenImage screen = Filled('x', 0x07);
    terminal.Present(screen, 3, CursorState{}, true);
    EXPECT_FALSE(terminal.ReadKey(true).has_value()) << "must not wait for ever";
    EXPECT_TRUE(BreakPending());
    ClearBreak();
}

TEST_F(PtyTerminal, LineCursorFollowsWrapAtTheLastColumn) {
    Feed("\x1b[3;1H");
    HostTerminal& terminal = Start();
    ASSERT_EQ(terminal.StartRow(), 3);
    terminal.LineWrite(std::string(80, 'a') + "b", 0x07);
    EXPECT_EQ(terminal.LineCursorRow(), 4);
    EXPECT_EQ(terminal.LineCursorColumn(), 2);
    terminal.LineWrite(std::string(79, 'c') + "\r\nnext", 0x07);
    Settle();
    EXPECT_EQ(terminal.LineCursorRow(), 5) << "a full row then CR LF moves one row, not two";
    EXPECT_EQ(screen_.RowText(5).substr(0, 4), "next");
    EXPECT_EQ(screen_.CursorRow(), terminal.LineCursorRow());
    EXPECT_EQ(screen_.CursorColumn(), terminal.LineCursorColumn());
}

#else

TEST(PtyTerminal, TerminalEmulatorChecks) {
    GTEST_SKIP() << "libvterm is not installed: the pseudo-terminal checks are skipped";
}

#endif

TEST(HostTerminalSilent, ATerminalThatDoesNotAnswerStartsOnRow1AndKeepsItsKeys) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Typed ahead, before the program asked where the cursor is.
    [[maybe_unused]] auto ignored = write(master, "k", 1);
    HostTerminalOptions options;
    options.InputFd = slave;
    options.OutputFd = slave;
    options.InstallSignalHandlers = false;
    options.CursorReportTimeoutMs = 20;
    {
        HostTerminal terminal(options);
        EXPECT_EQ(terminal.StartRow(), 1);
        const auto key = terminal.ReadKey(true);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->Char, 'k');
        // The answer comes late: it is not taken for a key (it looks like a shifted F3).
        ignored = write(master, "\x1b[7;1Rz", 7);
        const auto next = terminal.ReadKey(true);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->Char, 'z');
    }
    close(slave);
    close(master);
}

TEST(HostTerminalPipe, OutputThatIsNotATerminalGetsPlainLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        HostTerminal terminal(PipeOptions(fds));
        EXPECT_EQ(terminal.StartRow(), 1);
        EXPECT_FALSE(terminal.EnterFullScreen());
        terminal.LineWrite("usage:\r\n  velk \x1b[31m\r\n", 0x0F);
        terminal.LineMoveCursor(1, 1);
        terminal.LineClearScreen(0x07);
        terminal.Shutdown();
    }
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t count;
    while ((count = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    close(fds[0]);
    EXPECT_EQ(output, "usage:\n  velk \u2190[31m\n");
}
