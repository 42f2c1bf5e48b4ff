// Host names and host text in real terminals: in tmux, and in GNU screen inside it, a tree
// of names in several scripts (and hostile ones) shows in the list by columns, a UTF-8 file
// shows in the viewer, and no cell of the frame moves, also where the terminal's table of
// widths differs from the program's (tmux takes U+3248 for two columns and knows nothing
// of U+1F6DC). GNU screen draws its own picture of the window onto tmux with widths of
// its own, which tmux may count otherwise: there the names whose widths differ are left
// out, as nothing the program sends could keep screen's drawing and tmux's in step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace {

using namespace std::chrono_literals;

std::string Cells(const CapturedScreen& screen, int row, int column, int length) {
    std::string text;
    const auto& cells = screen.Rows.at(static_cast<std::size_t>(row - 1));
    for (int c = column; c < column + length && c <= static_cast<int>(cells.size()); ++c)
        text += cells[static_cast<std::size_t>(c - 1)].Glyph;
    return text;
}

// Names as on disk and as the list shows them (12 columns); an empty shown form for a
// name whose characters the terminal counts otherwise than the program (only the rest
// of its row is checked).
const std::map<std::string, std::string> Names = {
    {"Привет.txt", "Привет.txt  "},
    {"Ελλάδα.txt", "Ελλάδα.txt  "},
    {"日本語ファイル.txt", "日本語~.txt "},
    {"😀 smile.txt", "😀 smile.txt"},
    {"cafe\xCC\x81.txt", "café.txt    "},
    {"evil\xE2\x80\xAEtxt.txt", "evil?txt.txt"},
    {"zero\xE2\x80\x8Bw.txt", "zero?w.txt  "},
    {"bad\xFF.txt", "bad?.txt    "},
    {"hello.txt", "hello.txt   "},
    // CP437 has them as the bytes of carriage return and bell.
    {"e\u266Af.txt", "e\u266Af.txt     "},
    {"a\u2022b.txt", "a\u2022b.txt     "},
    {"\xE3\x89\x88 circled.txt", ""},
    {"\xF0\x9F\x9B\x9C wireless.txt", ""},
};

bool ScreenInstalled() { return std::system("command -v screen >/dev/null 2>&1") == 0; }

class HostNamesInTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
        drive_.Make("hello.txt", "Hello мир\r\nこんにちは 世界\r\n");
    }
    // The names of the table; those whose widths the terminal sees otherwise too, or not.
    void MakeNames(bool withDisputedWidths) {
        names_ = 0;
        for (const auto& [name, shown] : Names) {
            if (name == "hello.txt" || (shown.empty() && !withDisputedWidths)) continue;
            drive_.Make(name, "x");
            ++names_;
        }
        ++names_;  // hello.txt
    }

    std::unique_ptr<TmuxSession> Start(const std::string& wrapper, const std::string& locale = "C.UTF-8") {
        auto session = std::make_unique<TmuxSession>(
            wrapper + BinaryPath("velk") + " '*.TXT'",
            std::map<std::string, std::string>{{"VELK_DRIVES", drive_.Setting("C=@")},
                                               {"TERM", "xterm-256color"},
                                               {"LC_ALL", locale},
                                               {"LANG", locale}},
            drive_.Root().string());
        EXPECT_TRUE(session->WaitForText("FUNCTIONS")) << session->Capture().AllText();
        std::this_thread::sleep_for(300ms);
        return session;
    }

    // The frame and the fixed columns of every list row stand where they belong.
    void ExpectFrameInPlace(const CapturedScreen& screen) {
        SCOPED_TRACE(screen.AllText());
        EXPECT_EQ(Cells(screen, 1, 1, 80),
                  "┌────────────────────────────[ PX-Velk Version 3.0 ]───────────────────────────┐");
        EXPECT_EQ(Cells(screen, 4, 65, 16), "│ Filespec:    │");
        EXPECT_EQ(Cells(screen, 5, 65, 16), "│ *.TXT        │");
        EXPECT_EQ(Cells(screen, 7, 1, 40), "│ Filename        Size     Date   Attr │");
        EXPECT_EQ(Cells(screen, 8, 40, 17), "┤    Files found:");
        for (int row = 9; row <= 22; ++row) {
            EXPECT_EQ(Cells(screen, row, 1, 1), "│") << "row " << row;
            EXPECT_EQ(Cells(screen, row, 40, 1), row == 16 ? "├" : "│") << "row " << row;
            EXPECT_EQ(Cells(screen, row, 80, 1), row == 16 ? "┤" : "│") << "row " << row;
        }
        EXPECT_EQ(Cells(screen, 17, 55, 9), "FUNCTIONS");
        EXPECT_EQ(Cells(screen, 22, 46, 7), "[ENTER]");
        EXPECT_EQ(Cells(screen, 23, 1, 2), "└┬");
        EXPECT_EQ(Cells(screen, 23, 79, 2), "┬┘");
        EXPECT_EQ(Cells(screen, 24, 2, 1), "│");
        EXPECT_EQ(Cells(screen, 24, 79, 1), "│");
        EXPECT_EQ(
            Cells(screen, 25, 2, 78), "└" + [] {
                std::string line;
                for (int i = 0; i < 76; ++i) line += "─";
                return line;
            }() + "┘");
        // Each entry's size (its last digit in column 23), date and archive mark after
        // its name.
        for (int row = 9; row < 9 + names_; ++row) {
            EXPECT_EQ(Cells(screen, row, 15, 1), " ") << "row " << row;
            const std::string digit = Cells(screen, row, 23, 1);
            EXPECT_TRUE(digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9')
                << "row " << row << ": " << digit;
            EXPECT_EQ(Cells(screen, row, 24, 2), "  ") << "row " << row;
            EXPECT_EQ(Cells(screen, row, 28, 1), "/") << "row " << row;
            EXPECT_EQ(Cells(screen, row, 35, 1), "A") << "row " << row;
        }
    }

    // Every name the terminal counts as the program does shows as the list shows it.
    static void ExpectNamesShown(const CapturedScreen& screen) {
        std::vector<std::string> rows;
        for (int row = 9; row <= 22; ++row) rows.push_back(Cells(screen, row, 3, 12));
        for (const auto& [name, shown] : Names) {
            if (shown.empty()) continue;
            bool found = false;
            for (const std::string& row : rows) found = found || row == shown;
            EXPECT_TRUE(found) << "'" << shown << "' not in the list\n" << screen.AllText();
        }
    }

    // Moves the bar to hello.txt and views it: the UTF-8 lines in the window.
    static void ExpectViewerShowsUtf8(TmuxSession& session) {
        const CapturedScreen list = session.Capture();
        int row = 9;
        while (row <= 22 && Cells(list, row, 3, 9) != "hello.txt") ++row;
        ASSERT_LE(row, 22) << list.AllText();
        for (int i = 9; i < row; ++i) session.SendKeys("Down");
        session.SendKeys("v");
        ASSERT_TRUE(session.WaitForText("Hello мир")) << session.Capture().AllText();
        const CapturedScreen viewer = session.Capture();
        EXPECT_EQ(Cells(viewer, 2, 1, 12), "Hello мир   ");
        EXPECT_EQ(Cells(viewer, 3, 1, 16), "こんにちは 世界 ");
        EXPECT_EQ(Cells(viewer, 1, 3, 8), "Viewing:");
        session.SendKeys("Escape");
        ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    }

    ScratchFolder drive_{"velk-host-names"};
    int names_ = 0;
};

}  // namespace

TEST_F(HostNamesInTerminal, TmuxShowsTheNamesAndTheViewerAndTheFrameStands) {
    MakeNames(true);
    std::unique_ptr<TmuxSession> session = Start("");
    const CapturedScreen screen = session->Capture();
    ExpectFrameInPlace(screen);
    ExpectNamesShown(screen);
    ExpectViewerShowsUtf8(*session);
    // Back from the viewer (a restored screen, sent again as a difference): still in place.
    ExpectFrameInPlace(session->Capture());
    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
}

TEST_F(HostNamesInTerminal, GnuScreenShowsTheNamesAndTheFrameStands) {
    if (!ScreenInstalled()) GTEST_SKIP() << "GNU screen is not installed";
    MakeNames(false);
    // Its socket and settings in the scratch folder: nothing is left behind.
    const std::string screenDir = drive_.MakeFolder(".screen");
    std::filesystem::permissions(screenDir, std::filesystem::perms::owner_all);
    const std::string settings =
        drive_.Make(".screenrc", "autodetach off\nstartup_message off\nhardstatus off\n");
    std::unique_ptr<TmuxSession> session =
        Start("SCREENDIR='" + screenDir + "' screen -q -c '" + settings + "' ");
    const CapturedScreen screen = session->Capture();
    ExpectFrameInPlace(screen);
    ExpectNamesShown(screen);
    ExpectViewerShowsUtf8(*session);
    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
    // The window's end ends screen; its socket goes with it.
    for (int i = 0; i < 100 && !std::filesystem::is_empty(screenDir); ++i) std::this_thread::sleep_for(20ms);
}

TEST_F(HostNamesInTerminal, WithoutAUtf8LocaleTheNamesShowTheirCp437FormsAndQuestionMarks) {
    MakeNames(false);
    std::unique_ptr<TmuxSession> session = Start("", "C");
    const CapturedScreen screen = session->Capture();
    SCOPED_TRACE(screen.AllText());
    std::vector<std::string> rows;
    for (int row = 9; row < 9 + names_; ++row) {
        rows.push_back(Cells(screen, row, 3, 12));
        EXPECT_EQ(Cells(screen, row, 1, 1), "|");
        EXPECT_EQ(Cells(screen, row, 40, 1), row == 16 ? "+" : "|");
    }
    // A character without a CP437 form is "?", one with it its ASCII stand-in, one "?"
    // a column: a wide character is "??".
    for (const std::string shown :
         {"??????.txt  ", "??????~.txt ", "cafe.txt    ", "?? smile.txt", "evil?txt.txt"}) {
        bool found = false;
        for (const std::string& row : rows) found = found || row == shown;
        EXPECT_TRUE(found) << shown;
    }
    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
}
