// The dump and the viewer end to end: velk on the demo drives in a real terminal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/drive_fixture.hpp"
#include "support/fifo.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool SameScreen(const CapturedScreen& a, const CapturedScreen& b) {
    if (a.Rows.size() != b.Rows.size()) return false;
    for (std::size_t row = 0; row < a.Rows.size(); ++row) {
        if (a.Rows[row].size() != b.Rows[row].size()) return false;
        for (std::size_t column = 0; column < a.Rows[row].size(); ++column) {
            const TerminalCell& x = a.Rows[row][column];
            const TerminalCell& y = b.Rows[row][column];
            if (x.Glyph != y.Glyph || x.Attribute != y.Attribute || x.Blink != y.Blink) return false;
        }
    }
    return a.CursorVisible == b.CursorVisible;
}

std::string ScreenText(const CapturedScreen& screen) {
    std::string text;
    for (int row = 1; row <= static_cast<int>(screen.Rows.size()); ++row) text += screen.Text(row) + "\n";
    return text;
}

// The screen once it no longer contains needle (the program waits for a key by then).
CapturedScreen ScreenWithout(TmuxSession& session, const std::string& needle) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        CapturedScreen screen = session.Capture();
        if (ScreenText(screen).find(needle) == std::string::npos) return screen;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "still on the screen: " << needle;
    return session.Capture();
}

// Polls until the screen equals expected; the last capture either way.
CapturedScreen ScreenBecoming(TmuxSession& session, const CapturedScreen& expected) {
    CapturedScreen screen = session.Capture();
    for (int attempt = 0; attempt < 200 && !SameScreen(screen, expected); ++attempt) {
        std::this_thread::sleep_for(50ms);
        screen = session.Capture();
    }
    return screen;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The glyphs of length cells from (row, column), 1-based.
std::string Cells(const CapturedScreen& screen, int row, int column, int length) {
    std::string text;
    const auto& cells = screen.Rows.at(static_cast<std::size_t>(row - 1));
    for (int i = 0; i < length; ++i) text += cells.at(static_cast<std::size_t>(column - 1 + i)).Glyph;
    return text;
}

// The 38 columns of a list window row (rows 9 to 22, the line from column 2).
std::string ListLine(const CapturedScreen& screen, int row) { return Cells(screen, row, 2, 38); }

// Polls until the cells from (row, column) read text; true when they did.
bool WaitForCells(TmuxSession& session, int row, int column, const std::string& text) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (Cells(session.Capture(), row, column, static_cast<int>(text.size())) == text) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class DumpAndViewInTerminal : public ::testing::Test {
protected:
    // The demo drives C and D, and E on the scratch folder the dump goes to.
    [[nodiscard]] std::string Drives() const {
        return "C=" + SourcePath("demo/c") + ";D=" + SourcePath("demo/d") + ";" + scratch_.Setting("E=@");
    }

    std::unique_ptr<TmuxSession> Start(const std::string& pattern, const std::string& firstName) {
        const std::string drives = Drives();
        auto session = std::make_unique<TmuxSession>(
            BinaryPath("velk") + " '" + pattern + "' CD",
            std::map<std::string, std::string>{{"VELK_DRIVES", drives}}, out_.string());
        EXPECT_TRUE(session->WaitForText(firstName));
        EXPECT_TRUE(session->WaitForText("FUNCTIONS"));
        return session;
    }

    ScratchFolder scratch_{"velk-dump-e2e"};
    const fs::path& out_ = scratch_.Root();
};

TEST_F(DumpAndViewInTerminal, DumpWritesTheSortedListByteForByteAndGivesTheScreenBack) {
    auto session = Start("L*.TXT", "LETTER2.TXT");
    session->SendText("S");
    // A first D given up with Esc shows the browser screen the dump has to give back.
    session->SendText("D");
    ASSERT_TRUE(session->WaitForText("ENTER FILE TO DUMP TO:"));
    session->SendKeys("Escape");
    const CapturedScreen browser = ScreenWithout(*session, "ENTER FILE TO DUMP TO:");
    ASSERT_EQ(ListLine(browser, 9).substr(1, 11), "LEDGER.TXT ") << ScreenText(browser);
    ASSERT_EQ(ListLine(browser, 10).substr(1, 12), "LETTER1.TXT ");
    ASSERT_EQ(ListLine(browser, 11).substr(1, 12), "LETTER2.TXT ");

    session->SendText("D");
    ASSERT_TRUE(session->WaitForText("ENTER FILE TO DUMP TO:"));
    session->SendText("E:\\list.txt");
    session->SendKeys("Enter");
    const CapturedScreen after = ScreenBecoming(*session, browser);
    EXPECT_TRUE(SameScreen(after, browser)) << ScreenText(after);

    auto entry = [](const std::string& dir, const std::string& line) {
        std::string column = dir;
        column.resize(37, ' ');
        return " " + column + "   " + line + "\r\n";
    };
    const std::string expected =
        "\r\n Morvane Technologies VELK v3.0\r\n"
        " List of found files (C) Morvane Technologies\r\n" +
        std::string(79, '\xC4') + "\r\n Filespec is L*.TXT\r\n\r\n" +
        entry("C:\\ARCHIVE", ListLine(browser, 9)) + entry("C:\\DOCS\\LETTERS", ListLine(browser, 10)) +
        entry("C:\\DOCS\\LETTERS", ListLine(browser, 11));
    fs::path written;
    for (const auto& item : fs::directory_iterator(out_)) {
        if (strcasecmp(item.path().filename().c_str(), "list.txt") == 0) written = item.path();
    }
    ASSERT_FALSE(written.empty()) << "no dump file in " << out_;
    EXPECT_EQ(ReadBytes(written), expected);

    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
}

TEST_F(DumpAndViewInTerminal, ViewerPagesThroughAFileAndGivesTheScreenBack) {
    auto session = Start("GUIDE.TXT", "GUIDE.TXT");
    std::ifstream guide(SourcePath("demo/c/DOCS/GUIDE.TXT"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(guide, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 48u);
    const auto shownRow = [](const std::string& line) {
        std::string shown = line.substr(0, std::min<std::size_t>(line.size(), 79));
        shown.resize(79, ' ');
        return shown;
    };
    const auto number = [](std::size_t n) { return std::to_string(n) + "    "; };

    // A first look, left at once, shows the browser screen the viewer has to give back.
    session->SendText("V");
    ASSERT_TRUE(session->WaitForText("Viewing:"));
    session->SendKeys("Escape");
    const CapturedScreen browser = ScreenWithout(*session, "Viewing:");

    session->SendText("V");
    ASSERT_TRUE(session->WaitForText("C:\\DOCS\\GUIDE.TXT"));
    ASSERT_TRUE(WaitForCells(*session, 1, 70, number(1)));
    EXPECT_EQ(Cells(session->Capture(), 2, 1, 79), shownRow(lines[0]));

    session->SendKeys("PageDown");
    ASSERT_TRUE(WaitForCells(*session, 1, 70, number(25)));
    const CapturedScreen paged = session->Capture();
    EXPECT_EQ(Cells(paged, 2, 1, 79), shownRow(lines[24]));
    EXPECT_EQ(Cells(paged, 25, 1, 79), shownRow(lines[47]));

    session->SendKeys("End");
    ASSERT_TRUE(WaitForCells(*session, 1, 70, number(lines.size() - 23)));
    const CapturedScreen end = session->Capture();
    EXPECT_EQ(Cells(end, 2, 1, 79), shownRow(lines[lines.size() - 24]));
    EXPECT_EQ(Cells(end, 25, 1, 79), shownRow(lines.back()));

    session->SendKeys("Escape");
    const CapturedScreen after = ScreenBecoming(*session, browser);
    EXPECT_TRUE(SameScreen(after, browser)) << ScreenText(after);

    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
}

// Nothing a drive holds can hold the viewer: a sparse terabyte without a line break is
// read a few MB into its line and shown as truncated, and a FIFO fails at once.
TEST_F(DumpAndViewInTerminal, TheViewerNeverWaitsOnAnEndlessFileOrAFifo) {
    { std::ofstream(out_ / "a-huge.img") << "start\r\n"; }
    fs::resize_file(out_ / "a-huge.img", std::uintmax_t{1} << 40);
    ASSERT_TRUE(MakeFifo(out_ / "b-pipe.img"));
    TmuxSession session(BinaryPath("velk") + " '*.IMG' E",
                        std::map<std::string, std::string>{{"VELK_DRIVES", scratch_.Setting("E=@")}},
                        out_.string());
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    session.SendText("S");
    ASSERT_TRUE(WaitForCells(session, 9, 3, "a-huge.img"));
    session.SendText("V");
    EXPECT_TRUE(session.WaitForText("[TRUNCATED] E:\\A-HUGE.IMG"));
    EXPECT_TRUE(WaitForCells(session, 2, 1, "start"));
    session.SendKeys("Escape");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    session.SendKeys("Down");
    session.SendText("V");
    session.SendKeys("Escape");  // ends the program, unless the viewer waits on the FIFO
    EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace

// A dump that outgrows the file-size limit must fail like a full disk: the notice, the old
// file kept, the program going on. The limit's signal must not end the program.
TEST_F(DumpAndViewInTerminal, ADumpPastTheFileSizeLimitKeepsTheOldFile) {
    const fs::path old = out_ / "LIST.TXT";
    { std::ofstream(old) << "old contents\n"; }
    const std::string drives = Drives();
    TmuxSession session("ulimit -f 1; " + BinaryPath("velk") + " '*.TXT' CD",
                        std::map<std::string, std::string>{{"VELK_DRIVES", drives}}, out_.string());
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    session.SendText("D");
    ASSERT_TRUE(session.WaitForText("ENTER FILE TO DUMP TO:"));
    session.SendText("E:\\LIST.TXT");
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitForText("Replace [Y/N] ?"));
    session.SendText("Y");
    EXPECT_TRUE(session.WaitForText("File creation error.    Press any key..."));
    session.SendText("x");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    EXPECT_EQ(ReadBytes(old), "old contents\n");
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(out_)) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a partial file was left beside the old one";
    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(), 0);
}
