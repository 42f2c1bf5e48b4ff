// The list window: pages, the bar's attributes and marks in both presentations, the
// one-line scrolling at both edges, and the directory line.
#include <gtest/gtest.h>

#include <string>

#include "browser/list_window.hpp"
#include "browser_test_list.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_output.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

// Checks how the list window is painted and stepped through, by running the real functions against
// a headless console and reading its screen back. A test builds a TestList, calls painters such as
// PaintPage or MoveBarDown, then compares the screen with the expected entries, often along with
// the globals CurrentEntry and CursorRow that those functions share. Window row n is screen row n
// + 8, so the window takes rows 9 to 22 and columns 2 to 39. Frame characters painted at columns 1
// and 40 reveal painting that spills over the sides.
class ListWindow : public testing::Test {
protected:
    // The tests set globals such as MonoMode, CursorRow and DirLineDirty, which outlive the
    // fixture object; without the reset their values would leak into the next test.
    void TearDown() override { ResetProgramGlobals(); }

    // Frame lines left and right of the window, which no window operation may touch.
    static void PaintWindowSides() {
        for (int row = 9; row <= 22; ++row) {
            WriteAt(row, 1, 3, "\xB3");
            WriteAt(row, 40, 3, "\xB3");
        }
    }
    // Rows 8 and 23 are checked for blanks as well, so a scroll that reaches one row too far up or
    // down is caught along with one that is too wide.
    static void ExpectWindowSidesIntact(const platform::ScreenImage& screen) {
        for (int row = 9; row <= 22; ++row) {
            EXPECT_EQ(CharAt(screen, row, 1), 0xB3) << "row " << row;
            EXPECT_EQ(CharAt(screen, row, 40), 0xB3) << "row " << row;
            EXPECT_EQ(AttrAt(screen, row, 40), 3) << "row " << row;
        }
        EXPECT_EQ(TextAt(screen, 8, 2, 38), std::string(38, ' '));
        EXPECT_EQ(TextAt(screen, 23, 2, 38), std::string(38, ' '));
    }

    // GoogleTest builds a new fixture for each test, so no test sees what an earlier one painted.
    HeadlessConsole console_;
};

TEST_F(ListWindow, PaintPageShowsFourteenEntriesWithTheBarOnTheFirst) {
    TestList list(20);
    ClearListWindow();
    PaintPage(list.At(3));
    // The page starts at entry 3 rather than at the head of the list, so the 14 rows hold entries
    // 3 to 16.
    ExpectWindow(console_.Screen(), list, Span(3, 14), 1);
    EXPECT_EQ(CurrentEntry, list.At(3));
    EXPECT_EQ(CursorRow, 1);
}

TEST_F(ListWindow, ShortListFillsTheFirstRowsAndTheBarStaysInThem) {
    TestList list(5);
    ClearListWindow();
    PaintPage(FirstEntry);
    ExpectWindow(console_.Screen(), list, Span(0, 5), 1);
    // Four of the eight moves take the bar from row 1 to row 5; the other four find no next entry
    // and must leave it there.
    for (int i = 0; i < 8; ++i) MoveBarDown();
    EXPECT_EQ(CurrentEntry, list.At(4));
    EXPECT_EQ(CursorRow, 5);
    ExpectWindow(console_.Screen(), list, Span(0, 5), 5);
}

TEST_F(ListWindow, ClearListWindowBlanksOnlyTheWindowAndGivesBackTheFullScreen) {
    TestList list(20);
    PaintWindowSides();
    PaintPage(FirstEntry);
    ClearListWindow();
    ExpectWindow(console_.Screen(), list, {}, 0, 15);
    ExpectWindowSidesIntact(console_.Screen());
    // Row 1, column 1 must mean the corner of the whole screen again; if coordinates still counted
    // from the list window, the X would land inside it.
    WriteAt(1, 1, 15, "X");
    EXPECT_EQ(CharAt(console_.Screen(), 1, 1), 'X');
}

// Attributes and marks: plain and bar, tagged and not, in both presentations.
struct AttrCase {
    // Also serves as the test name's suffix, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char* Title;
    bool Mono;
    bool Tagged;
    bool Bar;
    std::uint8_t Attr;
    char Mark;  // column 2 in monochrome; the line's own leading blank in colour
};

// Printed by its title in test listings, not as raw bytes.
void PrintTo(const AttrCase& c, std::ostream* out) { *out << c.Title; }

// ListWindow already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EntryAttributes : public ListWindow, public testing::WithParamInterface<AttrCase> {};

TEST_P(EntryAttributes, FollowTheTagAndTheBar) {
    const AttrCase& c = GetParam();
    // Presentation and tag are set before painting, because the painted attribute and mark depend
    // on both.
    MonoMode = c.Mono;
    TestList list(3);
    SetTag(list.At(1), c.Tagged);
    ClearListWindow();
    if (c.Bar) {
        // Window row 7 is screen row 15, which leaves blank rows 14 and 16 to show that just one
        // line was painted.
        PaintBar(list.At(1), 7);
    } else {
        PaintEntry(list.At(1), 7);
    }
    const platform::ScreenImage screen = console_.Screen();
    EXPECT_TRUE(AttrsAre(screen, 15, 2, 38, c.Attr)) << Dump(screen);
    EXPECT_EQ(CharAt(screen, 15, 2), static_cast<std::uint8_t>(c.Mark));
    EXPECT_EQ(TextAt(screen, 15, 3, 10), "FILE01.TXT");
    EXPECT_EQ(TextAt(screen, 14, 2, 38), std::string(38, ' '));
    EXPECT_EQ(TextAt(screen, 16, 2, 38), std::string(38, ' '));
}

// In colour a tag changes the attribute, 15 to 4 and 31 to 64, and column 2 stays blank. In
// monochrome the attribute stays at 15 or 120, so the asterisk alone tells a tagged line.
INSTANTIATE_TEST_SUITE_P(Cases, EntryAttributes,
                         testing::Values(AttrCase{"ColourPlain", false, false, false, 15, ' '},
                                         AttrCase{"ColourPlainTagged", false, true, false, 4, ' '},
                                         AttrCase{"ColourBar", false, false, true, 31, ' '},
                                         AttrCase{"ColourBarTagged", false, true, true, 64, ' '},
                                         AttrCase{"MonoPlain", true, false, false, 15, ' '},
                                         AttrCase{"MonoPlainTagged", true, true, false, 15, '*'},
                                         AttrCase{"MonoBar", true, false, true, 120, ' '},
                                         AttrCase{"MonoBarTagged", true, true, true, 120, '*'}),
                         [](const testing::TestParamInfo<AttrCase>& info) {
                             return std::string(info.param.Title);
                         });

TEST_F(ListWindow, MonochromeLineWithANineDigitSizeStopsBeforeTheFrameLine) {
    MonoMode = true;
    TestList list(1);
    list.At(0)->Line = TestList::LineFor("BIG.DAT", 123456789);
    // The case needs a line of the full 38 characters; a shorter one would fit beside the mark and
    // prove nothing about the cut.
    ASSERT_EQ(list.At(0)->Line.Length, 38);
    PaintWindowSides();
    PaintBar(list.At(0), 1);
    const platform::ScreenImage screen = console_.Screen();
    // The mark column and 37 characters fill columns 2 to 39; a 38th character would overwrite the
    // frame in column 40.
    EXPECT_EQ(TextAt(screen, 9, 2, 38), " " + list.At(0)->Line.Str().substr(0, 37));
    ExpectWindowSidesIntact(screen);
}

TEST_F(ListWindow, StepPastTheLowerEdgeScrollsTheOthersUp) {
    TestList list(20);
    ClearListWindow();
    PaintWindowSides();
    PaintPage(FirstEntry);
    // Thirteen moves bring the bar from row 1 to row 14 without scrolling; the next one has to
    // scroll.
    for (int i = 0; i < 13; ++i) MoveBarDown();
    EXPECT_EQ(CursorRow, 14);
    MoveBarDown();
    EXPECT_EQ(CurrentEntry, list.At(14));
    EXPECT_EQ(CursorRow, 14);
    // Rows 1 to 13 show the 13 entries before the bar, none of them with the bar.
    ExpectWindow(console_.Screen(), list, Span(1, 14), 14);
    ExpectWindowSidesIntact(console_.Screen());
}

TEST_F(ListWindow, StepPastTheUpperEdgeScrollsTheOthersDown) {
    TestList list(20);
    ClearListWindow();
    PaintWindowSides();
    PaintPage(list.At(5));
    MoveBarUp();
    EXPECT_EQ(CurrentEntry, list.At(4));
    EXPECT_EQ(CursorRow, 1);
    // Entry 4 comes in at the top and entry 18 drops off the bottom, leaving entries 4 to 17.
    ExpectWindow(console_.Screen(), list, Span(4, 14), 1);
    ExpectWindowSidesIntact(console_.Screen());
}

TEST_F(ListWindow, SteppingAtTheEndsOfTheListChangesNothing) {
    TestList list(3);
    ClearListWindow();
    PaintPage(FirstEntry);
    MoveBarDown();
    MoveBarDown();
    const platform::ScreenImage before = console_.Screen();

    FileEntry* entry = list.At(2);
    StepDownScrolling(entry);
    EXPECT_EQ(entry, list.At(2));
    EXPECT_EQ(CursorRow, 3);
    // The bar is still in row 3 here, so the step up must stop because the list has no earlier
    // entry, not because the bar is in the top row.
    entry = list.At(0);
    StepUpScrolling(entry);
    EXPECT_EQ(entry, list.At(0));
    EXPECT_EQ(CursorRow, 3);
    EXPECT_EQ(console_.Screen(), before);
}

TEST_F(ListWindow, DirectoryLineShowsTheFirst62CharactersAndLeavesNoOldTail) {
    std::string longDir = "C:\\";
    while (longDir.size() < 72) longDir += "ABCDEFGHI\\";
    // The loop grows the text from 3 characters in tens to 73; dropping the last backslash leaves
    // 72, ten more than the line can show.
    longDir.pop_back();
    TestList list(2, {longDir, "C:\\DIR01"});
    WriteAt(5, 1, 3, "\xB3");
    WriteAt(5, 65, 3, "\xB3");

    CurrentEntry = list.At(0);
    DirLineDirty = true;
    RepaintDirectoryLine();
    platform::ScreenImage screen = console_.Screen();
    EXPECT_FALSE(DirLineDirty);
    EXPECT_EQ(TextAt(screen, 5, 2, 63), " " + longDir.substr(0, 62));
    EXPECT_TRUE(AttrsAre(screen, 5, 2, 63, 15));

    CurrentEntry = list.At(1);
    // DirLineDirty is already false, so this call must repaint without relying on the flag.
    RepaintDirectoryLine();
    screen = console_.Screen();
    std::string shortLine = " C:\\DIR01";
    // The nine characters are padded to 63, so the blanks must cover what the long folder left up
    // to column 64.
    shortLine.resize(63, ' ');
    EXPECT_EQ(TextAt(screen, 5, 2, 63), shortLine);
    EXPECT_EQ(TextAt(screen, 5, 1, 1), "\xB3");
    EXPECT_EQ(TextAt(screen, 5, 65, 1), "\xB3");
}

TEST_F(ListWindow, RepaintListWritesTheLabelAndTheFirstPage) {
    TestList list(16);
    ClearListWindow();
    // This older label is two characters longer than the new one, so its last letters would remain
    // if the new label were not padded with blanks.
    WriteAt(4, 3, 9, "Searching Directory:");
    // Entry 9 and row 7 differ from the expected result, so the return to the first entry and row
    // 1 has to come from RepaintList.
    CurrentEntry = list.At(9);
    CursorRow = 7;
    RepaintList();
    const platform::ScreenImage screen = console_.Screen();
    EXPECT_EQ(TextAt(screen, 4, 3, 24), "Directory of file:      ");
    EXPECT_TRUE(AttrsAre(screen, 4, 3, 24, RoleColour(ColourRole::Labels)));
    ExpectWindow(screen, list, Span(0, 14), 1);
    EXPECT_EQ(CurrentEntry, FirstEntry);
    EXPECT_EQ(CursorRow, 1);
    EXPECT_TRUE(DirLineDirty);
}

}  // namespace
