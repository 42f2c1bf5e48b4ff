// The start and the end of the program in a real terminal: the usage screen and the
// invalid-parameter message stay on the terminal, the user's screen comes back at the
// end with the closing line below the start row, and Ctrl-C ends the program as a break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Waits until bash tells that its job is stopped. It tells at a prompt, so "jobs" is asked
// again until it does: a loaded machine may take longer than a moment to stop the job.
bool JobStopped(TmuxSession& session) {
    for (int tries = 0; tries < 15; ++tries) {
        if (session.WaitForText("Stopped", std::chrono::seconds(2))) return true;
        session.SendText("jobs\n");
    }
    return false;
}

// Rows 1 to 9 hold a listing, row 10 the typed command; the program starts on row 11.
// After it ends its exit status is printed where the next prompt would go, and kept as
// the status of the whole command.
std::string TypedOnRow10(const std::string& program, const std::string& arguments) {
    return "printf '\\033[H\\033[2J'; for i in 1 2 3 4 5 6 7 8 9; do echo \"listing $i\"; done; "
           "echo '$ run'; " +
           Quoted(BinaryPath(program)) + " " + arguments + "; s=$?; echo \"STATUS $s\"; (exit $s)";
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
        scratch_.MakeFolder("c");
        scratch_.MakeFolder("d");
    }
    std::map<std::string, std::string> Drives() const {
        return {{"VELK_DRIVES", scratch_.Setting("C=@/c;D=@/d")}};
    }
    // In the interactive bash of session: clears the screen, writes one line, starts velk
    // on its empty list and stops it with signal, until bash reports the stop.
    void StopListingUnderBash(TmuxSession& session, int signal) const {
        const std::string pidFile = (root_ / "velk.pid").string();
        ASSERT_TRUE(session.WaitForText("$"));
        session.SendText("printf '\\033[H\\033[2J'; echo listing; sh -c 'echo $$ > " + pidFile + "; exec " +
                         Quoted(BinaryPath("velk")) + " \"*.EXE\"'\n");
        ASSERT_TRUE(session.WaitForText("No Matches Found"));
        int pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, signal), 0);
        ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture().AllText();
    }
    ScratchFolder scratch_{"velk-shell-tmux"};
    const fs::path& root_ = scratch_.Root();
};

TEST_F(TerminalTest, UsageScreenStaysOnTheTerminalWithStatus2) {
    for (const char* program : {"velk", "velk-mono", "velk-color"}) {
        SCOPED_TRACE(program);
        TmuxSession session(Quoted(BinaryPath(program)) + "; s=$?; echo \"STATUS $s\"; (exit $s)", Drives(),
                            (root_ / "c").string());
        ASSERT_EQ(session.WaitForExit(), 2);
        ASSERT_TRUE(session.WaitForText("STATUS 2"));
        const CapturedScreen screen = session.Capture();
        EXPECT_EQ(screen.Text(1).substr(0, 47), "                            PX-VELK Version 3.0");
        EXPECT_NE(screen.Text(3).find("Syntax:   VELK Filename.Ext [Drive(s)]"), std::string::npos);
        // The address box in its line-drawing characters, from column 25.
        EXPECT_EQ(screen.Rows[13][24].Glyph, "\u250C");
        EXPECT_EQ(screen.Rows[13][50].Glyph, "\u2510");
        EXPECT_EQ(screen.Rows[14][24].Glyph, "\u2502");
        EXPECT_EQ(screen.Rows[17][24].Glyph, "\u2514");
        EXPECT_NE(screen.Text(24).find("STATUS 2"), std::string::npos) << "the prompt follows the usage text";
    }
}

TEST_F(TerminalTest, InvalidParameterIsWrittenAtTheCursor) {
    TmuxSession session(TypedOnRow10("velk", "'*.EXE' AD X"), Drives(), (root_ / "c").string());
    ASSERT_EQ(session.WaitForExit(), 2);
    ASSERT_TRUE(session.WaitForText("STATUS 2"));
    const CapturedScreen screen = session.Capture();
    EXPECT_EQ(screen.Text(10).substr(0, 6), "$ run ");
    // A line break first: row 11 is left empty, then the message and one empty line.
    EXPECT_EQ(screen.Text(11).find_first_not_of(' '), std::string::npos) << screen.Text(11);
    EXPECT_EQ(screen.Text(12).substr(0, 22), "Invalid parameter  [X]");
    EXPECT_EQ(screen.Text(13).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(screen.Text(14).substr(0, 8), "STATUS 2");
}

TEST_F(TerminalTest, ClosingLineGoesBelowTheStartRowOnTheUsersScreen) {
    TmuxSession session(TypedOnRow10("velk", "'*.EXE'"), Drives(), (root_ / "c").string());
    ASSERT_TRUE(session.WaitForText("No Matches Found"));
    session.SendKeys("Enter");
    ASSERT_EQ(session.WaitForExit(), 0);
    ASSERT_TRUE(session.WaitForText("STATUS 0"));
    const CapturedScreen screen = session.Capture();
    for (int row = 1; row <= 9; ++row) {
        EXPECT_EQ(screen.Text(row).substr(0, 9), "listing " + std::to_string(row)) << "row " << row;
    }
    EXPECT_EQ(screen.Text(10).substr(0, 6), "$ run ");
    EXPECT_EQ(screen.Text(11).find_first_not_of(' '), std::string::npos)
        << "row 11 unchanged: " << screen.Text(11);
    EXPECT_EQ(screen.Text(12).substr(0, 36), "Thank You for using PX-Velk Ver. 3.0");
    EXPECT_EQ(screen.Text(13).substr(0, 8), "STATUS 0");
}

// Stopped and brought back with fg, the program finds the shell's lines ("Stopped",
// "fg") below where it started: its start row is then where the cursor is when it takes
// the terminal back, so the closing line goes below them instead of over them.
TEST_F(TerminalTest, AfterAStopTheClosingLineGoesBelowTheShellsOutput) {
    TmuxSession session("PS1='$ ' bash --norc --noprofile -i", Drives(), (root_ / "c").string());
    StopListingUnderBash(session, SIGTSTP);
    if (HasFatalFailure()) return;
    session.SendText("echo SHELL OUTPUT; fg\n");
    ASSERT_TRUE(session.WaitForText("No Matches Found"));
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitForText("Thank You for using PX-Velk Ver. 3.0")) << session.Capture().AllText();
    const CapturedScreen screen = session.Capture();
    int closing = 0, shellOutput = 0, stopped = 0;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = screen.Text(row);
        if (text.rfind("Thank You for using PX-Velk Ver. 3.0", 0) == 0) closing = row;
        if (text.rfind("SHELL OUTPUT", 0) == 0) shellOutput = row;
        if (text.find("Stopped") != std::string::npos) stopped = row;
    }
    EXPECT_GT(stopped, 0) << screen.AllText();
    EXPECT_GT(shellOutput, stopped) << screen.AllText();
    EXPECT_GT(closing, shellOutput + 1) << "below the shell's output and the fg line:\n" << screen.AllText();
    session.SendText("exit\n");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// A stop the program cannot see (SIGSTOP) leaves its alternate screen in force: the
// shell's "Stopped" and "fg" land there, not on the user's screen, so the closing line
// still goes right below the start row (not below the row where the shell left the cursor).
TEST_F(TerminalTest, AfterAStopFromOutsideTheClosingLineStaysBelowTheStartRow) {
    TmuxSession session("PS1='$ ' bash --norc --noprofile -i", Drives(), (root_ / "c").string());
    StopListingUnderBash(session, SIGSTOP);
    if (HasFatalFailure()) return;
    session.SendText("fg\n");
    ASSERT_TRUE(session.WaitFor([](const CapturedScreen& s) {
        return s.Text(1).find("PX-Velk") != std::string::npos;
    })) << session.Capture().AllText();
    ASSERT_TRUE(session.WaitForText("No Matches Found"));
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitForText("Thank You for using PX-Velk Ver. 3.0")) << session.Capture().AllText();
    const CapturedScreen screen = session.Capture();
    EXPECT_EQ(screen.Text(1).substr(0, 7), "listing") << screen.AllText();
    EXPECT_EQ(screen.Text(3).substr(0, 36), "Thank You for using PX-Velk Ver. 3.0") << screen.AllText();
    session.SendText("exit\n");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// A continue that follows no stop (kill -CONT) leaves the user's screen as it was: the closing line still
// goes right below the start row, not below the row the cursor had on the list's screen.
TEST_F(TerminalTest, AContinueWithoutAStopKeepsTheStartRow) {
    const std::string pidFile = (root_ / "velk.pid").string();
    // As TypedOnRow10, through a shell that leaves the program's process id behind.
    const std::string command =
        "printf '\\033[H\\033[2J'; for i in 1 2 3 4 5 6 7 8 9; do echo \"listing $i\"; done; "
        "echo '$ run'; sh -c 'echo $$ > " +
        pidFile + "; exec \"$0\" \"$@\"' " + Quoted(BinaryPath("velk")) +
        " '*.EXE'; s=$?; echo \"STATUS $s\"; (exit $s)";
    TmuxSession session(command, Drives(), (root_ / "c").string());
    ASSERT_TRUE(session.WaitForText("No Matches Found"));
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // The program answers the continue with a whole repaint; a key after it ends the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(session.WaitForText("No Matches Found"));
    session.SendKeys("Enter");
    ASSERT_EQ(session.WaitForExit(), 0);
    ASSERT_TRUE(session.WaitForText("STATUS 0"));
    const CapturedScreen screen = session.Capture();
    EXPECT_EQ(screen.Text(10).substr(0, 6), "$ run ") << screen.AllText();
    EXPECT_EQ(screen.Text(12).substr(0, 36), "Thank You for using PX-Velk Ver. 3.0") << screen.AllText();
    EXPECT_EQ(screen.Text(13).substr(0, 8), "STATUS 0") << screen.AllText();
}

// Started in the background ("velk ... &"), the program is stopped as it takes the
// terminal and goes on after fg: the terminal's answer to its cursor question must never
// be echoed onto the user's screen ("^[[5;1R"), and the closing line goes below the shell.
TEST_F(TerminalTest, StartedInTheBackgroundAndBroughtBackNoAnswerIsEchoed) {
    TmuxSession session("PS1='$ ' bash --norc --noprofile -i", Drives(), (root_ / "c").string());
    ASSERT_TRUE(session.WaitForText("$"));
    session.SendText("printf '\\033[H\\033[2J'; echo listing; " + Quoted(BinaryPath("velk")) +
                     " '*.EXE' &\n");
    // bash tells of the stop at its next prompt.
    session.SendText("sleep 1; jobs\n");
    ASSERT_TRUE(JobStopped(session)) << session.Capture().AllText();
    session.SendText("echo SHELL OUTPUT; fg\n");
    ASSERT_TRUE(session.WaitForText("No Matches Found")) << session.Capture().AllText();
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitForText("Thank You for using PX-Velk Ver. 3.0")) << session.Capture().AllText();
    const CapturedScreen screen = session.Capture();
    int closing = 0, shellOutput = 0;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = screen.Text(row);
        EXPECT_FALSE(std::regex_search(text, std::regex("\\[[0-9]+;[0-9]+R")))
            << "an echoed cursor report on row " << row << ":\n"
            << screen.AllText();
        if (text.rfind("Thank You for using PX-Velk Ver. 3.0", 0) == 0) closing = row;
        if (text.rfind("SHELL OUTPUT", 0) == 0) shellOutput = row;
    }
    EXPECT_GT(shellOutput, 0) << screen.AllText();
    EXPECT_GT(closing, shellOutput + 1) << screen.AllText();
    session.SendText("exit\n");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// A stopped job is ended by "kill %1" (bash sends SIGTERM and then SIGCONT), whether it
// was started in the background and stopped as it took the terminal, or stopped in the
// foreground: a break never lets it be stopped again (before its exit, or in it).
TEST_F(TerminalTest, AStoppedJobEndsOnKill) {
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "started in the background" : "stopped in the foreground");
        const std::string pidFile = (root_ / "velk.pid").string();
        fs::remove(pidFile);
        TmuxSession session("PS1='$ ' bash --norc --noprofile -i", Drives(), (root_ / "c").string());
        ASSERT_TRUE(session.WaitForText("$"));
        if (background) {
            session.SendText(Quoted(BinaryPath("velk")) + " '*.EXE' & echo $! > " + pidFile + "\n");
        } else {
            session.SendText("sh -c 'echo $$ > " + pidFile + "; exec " + Quoted(BinaryPath("velk")) +
                             " \"*.EXE\"'\n");
            ASSERT_TRUE(session.WaitForText("No Matches Found"));
        }
        int pid = 0;
        for (int tries = 0; pid == 0 && tries < 1500; ++tries) {
            std::ifstream(pidFile) >> pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(pid, 0);
        if (!background) {
            ASSERT_EQ(::kill(pid, SIGTSTP), 0);
        }
        session.SendText("sleep 1; jobs\n");
        ASSERT_TRUE(JobStopped(session)) << session.Capture().AllText();
        session.SendText("kill %1\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool ended = ::kill(pid, 0) != 0;
        if (!ended) ::kill(pid, SIGKILL);
        EXPECT_TRUE(ended) << "still there 30 s after kill %1:\n" << session.Capture().AllText();
        session.SendText("exit\n");
        EXPECT_TRUE(session.WaitForExit().has_value());
    }
}

TEST_F(TerminalTest, CtrlCEndsWithStatus255AndTheAbortLine) {
    TmuxSession session(TypedOnRow10("velk", "'*.EXE'"), Drives(), (root_ / "c").string());
    ASSERT_TRUE(session.WaitForText("No Matches Found"));
    session.SendKeys("C-c");
    ASSERT_EQ(session.WaitForExit(), 255);
    ASSERT_TRUE(session.WaitForText("STATUS 255"));
    const CapturedScreen screen = session.Capture();
    EXPECT_EQ(screen.Text(10).substr(0, 6), "$ run ");
    EXPECT_EQ(screen.Text(12).substr(0, 36), "PX-VELK Version 3.0 aborted by user.");
    EXPECT_EQ(screen.Text(13).substr(0, 10), "STATUS 255");
}

}  // namespace
