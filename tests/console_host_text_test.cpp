// Host text on the emulated screen: clusters and their columns in the cells, fields cut
// and padded by columns, hostile characters as "?", and the host characters carried
// along by everything that moves or copies the screen.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "console/cursor.hpp"
#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/host_characters.hpp"
#include "support/in_process.hpp"

using namespace platform;

namespace {

// Fills row with a pattern of "#" so that any cell written past a field shows.
void MarkRow(int row) {
    MoveCursor(1, row);
    WriteText(std::string(79, '#'));
}

struct FieldCase {
    const char* Name;
    std::string Text;
    int Columns;
    HostControls Controls;
    std::string StandIns;  // the cells' CP437 bytes
    std::string Shown;     // what a UTF-8 terminal shows, as UTF-8
};

class HostField : public testing::TestWithParam<FieldCase> {};

}  // namespace

TEST_P(HostField, IsCutAndPaddedByColumnsAndNothingSpillsPastIt) {
    const FieldCase& c = GetParam();
    HeadlessConsole console;
    MarkRow(5);
    MoveCursor(10, 5);
    SetForeground(14);
    WriteHostField(c.Text, c.Columns, c.Controls);

    const ScreenImage screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 5, 10, c.Columns), c.StandIns);
    EXPECT_EQ(ShownText(screen, console.Host(), 5, 10, c.Columns), c.Shown);
    EXPECT_TRUE(AttrsAre(screen, 5, 10, c.Columns, 14));
    EXPECT_EQ(TextAt(screen, 5, 9, 1), "#");
    EXPECT_EQ(TextAt(screen, 5, 10 + c.Columns, 1), "#") << "the field spilled over";
    EXPECT_EQ(ShownText(screen, console.Host(), 5, 10 + c.Columns, 1), "#");
    EXPECT_EQ(WhereColumn(), 10 + c.Columns);
    EXPECT_EQ(console.Terminal().Bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostField,
    testing::Values(
        FieldCase{"Ascii", "notes.txt", 12, HostControls::AsUnknown, "notes.txt   ", "notes.txt   "},
        // A character CP437 has is its byte alone: the screen is what it always was.
        FieldCase{"Cp437Letters", "na\xC3\xAFve caf\xC3\xA9", 10, HostControls::AsUnknown, "na\x8Bve caf\x82",
                  "naïve café"},
        FieldCase{"Decomposed", "cafe\xCC\x81", 5, HostControls::AsUnknown, "caf\x82 ", "café "},
        FieldCase{"Cyrillic", "Привет.txt", 12, HostControls::AsUnknown, "??????.txt  ", "Привет.txt  "},
        FieldCase{"Greek", "αβγ", 3, HostControls::AsUnknown, "\xE0\xE1?", "αβγ"},
        // A wide character that would straddle the last column is left out.
        FieldCase{"WideStraddling", "日本語ファイル", 7, HostControls::AsUnknown, "?????? ", "日本語 "},
        FieldCase{"WideFitting", "日本語ファイル", 8, HostControls::AsUnknown, "????????", "日本語フ"},
        FieldCase{"Emoji", "a😀b", 4, HostControls::AsUnknown, "a??b", "a😀b"},
        FieldCase{"Hostile",
                  "a\xE2\x80\xAE"
                  "b\xE2\x80\x8B"
                  "c\xFF"
                  "d",
                  7, HostControls::AsUnknown, "a?b?c?d", "a?b?c?d"},
        FieldCase{"ControlsInAName",
                  "a\x07"
                  "b\x1B[2J",
                  6, HostControls::AsUnknown, "a?b?[2", "a?b?[2"},
        FieldCase{"ControlsInAFileLine",
                  "a\x07"
                  "b\x1B[2J",
                  6, HostControls::AsGlyphs,
                  "a\x07"
                  "b\x1B[2",
                  "a•b←[2"},
        FieldCase{"Empty", "", 3, HostControls::AsUnknown, "   ", "   "}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.Name); });

TEST(HostText, WritingOverHalfAWideCharacterLeavesTheOtherHalfAPlainCell) {
    HeadlessConsole console;
    MoveCursor(1, 3);
    WriteHostField("日本", 4);
    MoveCursor(2, 3);
    WriteText("x");  // over the right half of 日
    MoveCursor(4, 3);
    WriteText("y");  // over the right half of 本
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 3, 1, 4), "?x?y");
}

TEST(HostText, WrapsAWideCharacterThatDoesNotFitTheRow) {
    HeadlessConsole console;
    MoveCursor(78, 3);
    WriteHostText("ab日c");
    const ScreenImage screen = console.Screen();
    EXPECT_EQ(ShownText(screen, console.Host(), 3, 78, 3), "ab ");
    EXPECT_EQ(ShownText(screen, console.Host(), 4, 1, 3), "日c");
    EXPECT_EQ(WhereColumn(), 4);
    EXPECT_EQ(WhereRow(), 4);
}

TEST(HostText, SaveAndRestoreScrollAndClearCarryTheHostCharacters) {
    HeadlessConsole console;
    MoveCursor(1, 10);
    WriteHostField("Привет 世界", 12);
    SaveScreen(BrowserScreen);
    ClearWindow();
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 10, 1, 12), std::string(12, ' '));
    RestoreScreen(BrowserScreen);
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 10, 1, 12), "Привет 世界 ");

    // A cell changed in the copy meanwhile shows the copy's byte, not the old character.
    BrowserScreen[CellOffset(1, 10)] = 'X';
    BrowserScreen[CellOffset(8, 10)] = 'Y';  // the left half of 世
    RestoreScreen(BrowserScreen);
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 10, 1, 12), "Xривет Y?界 ");

    // The BIOS scroll and the console's own scroll move them with their cells.
    ScrollRegion(0, 8, 79, 10, 1, 7, false);
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 9, 1, 12), "Xривет Y?界 ");
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 10, 1, 12), std::string(12, ' '));
    SetWindow(1, 1, 80, 9);
    MoveCursor(1, 9);
    WriteLineBreak();
    EXPECT_EQ(ShownText(console.Screen(), console.Host(), 8, 1, 12), "Xривет Y?界 ");
}

// In line mode host text goes to the terminal as CP437 stand-ins, where the bytes of the
// bell, backspace, line feed and carriage return act: a character whose CP437 form is
// one of them (a bullet, an inverse bullet or circle, a music note) shows as "?".
TEST(HostText, InLineModeNoCharacterActsAsAControl) {
    const ScenarioResult result = RunProgramHeadless([](std::span<const std::string>) {
        WriteHostText("a\u2022b\u25D8c\u25D9d\u266Ae\x07\u263A");
        WriteHostField("\u2022\u266Ax", 4);
    });
    EXPECT_EQ(result.LineOutput,
              "a?b?c?d?e??"
              "??x ");
    EXPECT_EQ(result.Bells, 0);
}
