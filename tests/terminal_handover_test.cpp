// The program in a real terminal (tmux, and GNU screen inside it) around the moments the
// terminal is not its own: a stop from outside and the continue, a child that leaves
// modes set or gives the main screen back, a light background, input that is not a
// terminal. Each checks what the user sees, and what the main screen shows at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string ReturnText = "Press any key to return to VELK...";
const std::string Farewell = "Thank You for using PX-Velk Ver. 3.0";

// The process of the given name below root (its child, grandchild...), 0 when none.
int DescendantNamed(int root, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.substr(open + 1, close - open - 1) != name) continue;
        // Walk up the parents to root.
        int current = std::stoi(pid);
        for (int depth = 0; depth < 8 && current > 1; ++depth) {
            std::ifstream parentStat("/proc/" + std::to_string(current) + "/stat");
            std::string parentLine;
            if (!std::getline(parentStat, parentLine)) break;
            const std::size_t end = parentLine.rfind(')');
            char state = 0;
            int parent = 0;
            std::istringstream(parentLine.substr(end + 2)) >> state >> parent;
            if (parent == root) return std::stoi(pid);
            current = parent;
        }
    }
    return 0;
}

bool ScreenInstalled() { return std::system("command -v screen >/dev/null 2>&1") == 0; }

// The cursor bar (bright white on blue) stands on the list's row (1 to 14) and on no other.
bool BarOnListRow(const CapturedScreen& screen, int listRow) {
    constexpr std::uint8_t Bar = 0x1F;
    for (int row = 1; row <= 14; ++row) {
        const bool bar = screen.Rows[static_cast<std::size_t>(row + 7)][1].Attribute == Bar;
        if (bar != (row == listRow)) return false;
    }
    return true;
}

class TerminalHandover : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            drive_.Make(name, "content of " + std::string(name) + "\n");
    }
    void TearDown() override { session_.reset(); }

    std::map<std::string, std::string> Environment() const {
        return {{"VELK_DRIVES", drive_.Setting("C=@")},
                {"COMSPEC", "/bin/sh"},
                {"LESS", ""},
                {"LESSHISTFILE", "-"},
                {"HOME", root_.string()}};
    }
    std::string Velk() const { return BinaryPath("velk") + " '*.TXT'"; }

    TmuxSession& Start(const std::string& command) {
        session_ = std::make_unique<TmuxSession>(command, Environment(), root_.string());
        return *session_;
    }

    // From the browser: runs the command through the DOS command prompt.
    static void RunCommand(TmuxSession& session, const std::string& command) {
        session.SendKeys("Enter");
        ASSERT_TRUE(session.WaitForText("ENTER DOS COMMAND:"));
        session.SendText(command);
        session.SendKeys("Enter");
    }

    ScratchFolder drive_{"velk-handover"};  // also HOME: a pager's files go there
    const fs::path& root_ = drive_.Root();
    std::unique_ptr<TmuxSession> session_;
};

TEST_F(TerminalHandover, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
    TmuxSession& session = Start("PS1='$ ' bash --norc --noprofile -i");
    ASSERT_TRUE(session.WaitForText("$"));
    session.SendText("echo MAIN SCREEN; " + Velk() + "\n");
    ASSERT_TRUE(session.WaitFor([](const CapturedScreen& screen) { return BarOnListRow(screen, 1); }))
        << session.Capture().AllText();
    session.SendKeys("Down");
    ASSERT_TRUE(session.WaitFor([](const CapturedScreen& screen) { return BarOnListRow(screen, 2); }))
        << session.Capture().AllText();
    const CapturedScreen before = session.Capture();
    const int velk = DescendantNamed(session.PanePid(), "velk");
    ASSERT_GT(velk, 0);

    ASSERT_EQ(kill(velk, SIGTSTP), 0);
    ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture().AllText();
    const CapturedScreen stopped = session.Capture();
    EXPECT_FALSE(session.AlternateScreen());
    EXPECT_EQ(stopped.AllText().find("FUNCTIONS"), std::string::npos) << stopped.AllText();
    EXPECT_NE(stopped.AllText().find("MAIN SCREEN"), std::string::npos) << stopped.AllText();
    EXPECT_TRUE(stopped.CursorVisible);

    session.SendText("fg\n");
    ASSERT_TRUE(session.WaitFor([&](const CapturedScreen& screen) {
        return screen.AllText() == before.AllText();
    })) << "repainted whole:\n"
        << session.Capture().AllText();
    EXPECT_TRUE(session.AlternateScreen());
    // Keys are read raw again: Esc alone ends the browser.
    session.SendKeys("Escape");
    EXPECT_TRUE(session.WaitForText(Farewell)) << session.Capture().AllText();
    session.SendText("exit\n");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// The list window's half of a row (the status panel beside it changes with the disk).
std::string ListHalf(const CapturedScreen& screen, int row) {
    std::string text;
    for (int column = 0; column < 40; ++column)
        text += screen.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)].Glyph;
    return text;
}

TEST_F(TerminalHandover, AChildLeftInInsertModeDoesNotShiftLaterUpdates) {
    TmuxSession& session = Start(Velk());
    ASSERT_TRUE(session.WaitFor([](const CapturedScreen& screen) { return BarOnListRow(screen, 1); }))
        << session.Capture().AllText();
    const CapturedScreen browser = session.Capture();
    RunCommand(session, "printf '\\033[4h'");
    ASSERT_TRUE(session.WaitForText(ReturnText));
    session.SendKeys("Space");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    // Partial updates: the bar moves down and back up.
    session.SendKeys("Down");
    ASSERT_TRUE(session.WaitFor([](const CapturedScreen& screen) { return BarOnListRow(screen, 2); }))
        << session.Capture().AllText();
    session.SendKeys("Up");
    const auto asBefore = [&](const CapturedScreen& screen) {
        for (int row = 1; row <= 25; ++row)
            if (ListHalf(screen, row) != ListHalf(browser, row)) return false;
        return BarOnListRow(screen, 1);
    };
    session.WaitFor(asBefore);
    const CapturedScreen after = session.Capture();
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(ListHalf(after, row), ListHalf(browser, row)) << "row " << row;
    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(), 0);
}

TEST_F(TerminalHandover, APagerThatGivesTheMainScreenBackLeavesItUntouched) {
    TmuxSession& session = Start("echo MAIN SCREEN; " + Velk());
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    RunCommand(session, "less ~");
    ASSERT_TRUE(session.WaitForText("content of ")) << session.Capture().AllText();
    session.SendText("q");
    ASSERT_TRUE(session.WaitForText(ReturnText)) << session.Capture().AllText();
    EXPECT_TRUE(session.AlternateScreen());
    EXPECT_EQ(session.Capture().AllText().find("MAIN SCREEN"), std::string::npos);
    session.SendKeys("Space");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    EXPECT_TRUE(session.AlternateScreen());
    session.SendKeys("Escape");
    ASSERT_EQ(session.WaitForExit(), 0);
    const CapturedScreen screen = session.Capture();
    SCOPED_TRACE(screen.AllText());
    EXPECT_EQ(screen.Text(1).substr(0, 11), "MAIN SCREEN");
    EXPECT_EQ(screen.Text(3).substr(0, Farewell.size()), Farewell);
    EXPECT_EQ(screen.AllText().find("FUNCTIONS"), std::string::npos);
    EXPECT_EQ(screen.AllText().find(ReturnText), std::string::npos);
}

TEST_F(TerminalHandover, TheChildsScreenIsInTheExecutingScreensColours) {
    TmuxSession& session = Start(Velk());
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    RunCommand(session, "seq 1 30");
    ASSERT_TRUE(session.WaitForText(ReturnText));
    const CapturedScreen screen = session.Capture();
    SCOPED_TRACE(screen.AllText());
    int returnRow = 0;
    for (int row = 1; row <= 25; ++row)
        if (screen.Text(row).find(ReturnText) != std::string::npos) returnRow = row;
    ASSERT_GT(returnRow, 1);
    // The child's last line, written in the colours it was started in.
    const auto& childLine = screen.Rows[static_cast<std::size_t>(returnRow - 3)];
    EXPECT_EQ(childLine[0].Glyph + childLine[1].Glyph, "30");
    EXPECT_FALSE(childLine[0].DefaultBackground);
    for (int row = returnRow; row <= 25; ++row)
        for (int column = 0; column < 80; ++column)
            EXPECT_FALSE(screen.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)]
                             .DefaultBackground)
                << "row " << row << " column " << column + 1;
    session.SendKeys("Space");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(), 0);
}

// The refusal goes to standard error on a line of its own, below text that did not end
// its line, or on the cursor's own row when it stands in column 1; no closing line
// follows, since nothing was begun.
TEST_F(TerminalHandover, InputThatIsNotATerminalIsRefusedOnALineOfItsOwn) {
    TmuxSession& session =
        Start("seq 1 12; printf partial; " + Velk() + " </dev/null; " + Velk() + " </dev/null; echo END");
    ASSERT_TRUE(session.WaitForText("END"));
    ASSERT_EQ(session.WaitForExit(), 0);
    const CapturedScreen screen = session.Capture();
    SCOPED_TRACE(screen.AllText());
    for (int row = 1; row <= 12; ++row)
        EXPECT_EQ(screen.Text(row).substr(0, 3), (std::to_string(row) + "   ").substr(0, 3)) << "row " << row;
    const std::string refusal = "velk: standard input and output must be a terminal";
    EXPECT_EQ(screen.Text(13), "partial" + std::string(73, ' '));
    EXPECT_EQ(screen.Text(14).substr(0, refusal.size() + 1), refusal + " ");
    EXPECT_EQ(screen.Text(15).substr(0, refusal.size() + 1), refusal + " ");
    EXPECT_EQ(screen.Text(16).substr(0, 4), "END ");
}

// GNU screen inside tmux: the program's terminal is screen's window, tmux shows what
// screen draws. Screen does not answer mode requests; with altscreen off it has no
// alternate screen at all.
class TerminalHandoverInScreen : public TerminalHandover, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TerminalHandover::SetUp();
        if (IsSkipped()) return;
        if (!ScreenInstalled()) GTEST_SKIP() << "GNU screen is not installed";
        fs::create_directory(root_ / ".screen");
        fs::permissions(root_ / ".screen", fs::perms::owner_all);
        std::ofstream(root_ / ".screenrc")
            << "autodetach off\nstartup_message off\nhardstatus off\n"
            << "term screen\naltscreen " << (GetParam() ? "on" : "off") << "\n";
    }
    void TearDown() override {
        session_.reset();
        // The window's end ends screen; its socket goes with it.
        for (int i = 0; i < 100 && !fs::is_empty(root_ / ".screen"); ++i) std::this_thread::sleep_for(20ms);
        TerminalHandover::TearDown();
    }
    TmuxSession& StartInScreen() {
        const std::string inner = "echo MAIN SCREEN; " + Velk() + "; echo EXIT=$?; exec sleep 100000";
        std::string quoted = "'";
        for (const char c : inner) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        return Start("SCREENDIR='" + (root_ / ".screen").string() + "' screen -c '" +
                     (root_ / ".screenrc").string() + "' sh -c " + quoted);
    }
};

TEST_P(TerminalHandoverInScreen, APagerAndTheEndLeaveTheMainScreenAsItWas) {
    TmuxSession& session = StartInScreen();
    ASSERT_TRUE(session.WaitForText("FUNCTIONS")) << session.Capture().AllText();
    RunCommand(session, "less ~");
    ASSERT_TRUE(session.WaitForText("content of ")) << session.Capture().AllText();
    session.SendText("q");
    ASSERT_TRUE(session.WaitForText(ReturnText)) << session.Capture().AllText();
    if (GetParam()) {
        EXPECT_EQ(session.Capture().AllText().find("MAIN SCREEN"), std::string::npos);
    }
    session.SendKeys("Space");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    session.SendKeys("Escape");
    ASSERT_TRUE(session.WaitForText("EXIT=0")) << session.Capture().AllText();
    const CapturedScreen screen = session.Capture();
    SCOPED_TRACE(screen.AllText());
    EXPECT_EQ(screen.AllText().find("FUNCTIONS"), std::string::npos) << "the program's screen is gone";
    EXPECT_EQ(screen.AllText().find(ReturnText), std::string::npos);
    EXPECT_EQ(screen.Text(3).substr(0, Farewell.size()), Farewell);
    EXPECT_EQ(screen.Text(4).substr(0, 6), "EXIT=0");
    if (GetParam()) {
        EXPECT_EQ(screen.Text(1).substr(0, 11), "MAIN SCREEN");
    }
}

INSTANTIATE_TEST_SUITE_P(AltScreen, TerminalHandoverInScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace

// A child that stops itself (SIGSTOP reaches it alone) stops the program as a job of the
// user's shell: the shell has the terminal back and says so; fg goes on with both, and
// "kill %1" (SIGTERM, then SIGCONT) ends both.
TEST_F(TerminalHandover, AChildThatStopsItselfStopsTheProgramAsAJob) {
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "fg" : "kill %1");
        TmuxSession& session = Start("PS1='$ ' bash --norc --noprofile -i");
        ASSERT_TRUE(session.WaitForText("$"));
        session.SendText(Velk() + "\n");
        ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
        const int velk = DescendantNamed(session.PanePid(), "velk");
        ASSERT_GT(velk, 0);
        RunCommand(session, "echo sta''rted; kill -STOP $$; echo fin''ished");
        ASSERT_TRUE(session.WaitForText("Stopped", 30s)) << "no stopped job:\n"
                                                         << session.Capture().AllText();
        EXPECT_EQ(session.Capture().AllText().find("finished"), std::string::npos);
        if (resume) {
            session.SendText("fg\n");
            ASSERT_TRUE(session.WaitForText(ReturnText, 30s)) << session.Capture().AllText();
            EXPECT_NE(session.Capture().AllText().find("finished"), std::string::npos);
            session.SendKeys("Space");
            ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
            session.SendKeys("Escape");
        } else {
            session.SendText("kill %1\n");
        }
        for (int tries = 0; tries < 3000 && kill(velk, 0) == 0; ++tries) std::this_thread::sleep_for(10ms);
        const bool ended = kill(velk, 0) != 0;
        if (!ended) kill(velk, SIGKILL);
        EXPECT_TRUE(ended) << session.Capture().AllText();
        if (!resume) {
            EXPECT_EQ(session.Capture().AllText().find("finished"), std::string::npos);
        }
        session.SendText("exit\n");
        EXPECT_TRUE(session.WaitForExit(30s).has_value());
    }
}

// Where no shell could continue the program (its process group is orphaned, as a
// terminal's own command is), a child that stops itself goes on at once.
TEST_F(TerminalHandover, AChildThatStopsItselfGoesOnWhereNoShellCouldContinueIt) {
    TmuxSession& session = Start(Velk());
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    RunCommand(session, "echo sta''rted; kill -STOP $$; echo fin''ished");
    ASSERT_TRUE(session.WaitForText(ReturnText, 30s)) << session.Capture().AllText();
    EXPECT_NE(session.Capture().AllText().find("finished"), std::string::npos);
    session.SendKeys("Space");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(30s), 0);
}
