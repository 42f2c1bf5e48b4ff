// The renderer with host characters in the cells, checked by a real terminal emulator
// (libvterm): wide, combining and plain characters show in their cells, after full and
// incremental renders; a character whose width the terminal sees otherwise moves
// nothing after it; nothing that acts as a control ever reaches the terminal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console/host_characters.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "support/vterm_screen.hpp"

using namespace platform;

namespace {

struct Screen {
    ScreenImage Cells{};
    HostPlane Host{};

    Screen() {
        for (int i = 0; i < ScreenCells; ++i) {
            Cells[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>('a' + i % 26);
            Cells[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(1 + i % 15);
        }
    }
    void Plain(int row, int column, std::uint8_t c, std::uint8_t attribute) {
        Cells[CellOffset(column, row)] = c;
        Cells[CellOffset(column, row) + 1] = attribute;
        ClearHostCharacters(Host, column, column, row);
    }
    // Every cell c in the attribute.
    void Fill(std::uint8_t c, std::uint8_t attribute) {
        for (int row = 1; row <= ScreenRows; ++row)
            for (int column = 1; column <= ScreenColumns; ++column) Plain(row, column, c, attribute);
    }
    // A cluster as the console library puts it: the stand-in "?" in each of its cells.
    void Put(int row, int column, const std::string& cluster, int columns, std::uint8_t attribute) {
        ClearHostCharacters(Host, column, column + columns - 1, row);
        for (int i = 0; i < columns; ++i) {
            Cells[CellOffset(column + i, row)] = '?';
            Cells[CellOffset(column + i, row) + 1] = attribute;
        }
        Host[CellIndex(column, row)] = RegisterHostCharacter(cluster, columns);
        if (columns == 2) Host[CellIndex(column + 1, row)] = WideRightHalf;
    }
};

struct Sample {
    std::string Cluster;
    int Columns;
};
// Plain Cyrillic and Greek, wide CJK and emoji, a base with a combining mark.
const std::vector<Sample> Samples = {{"П", 1}, {"λ", 1}, {"日", 2}, {"語", 2}, {"😀", 2}, {"x\xCC\x81", 1}};

const CursorState Underline{10, 5, 0x0607};

}  // namespace

TEST(HostCharacters, ClustersThatCouldActOnATerminalAreNeverRegistered) {
    for (const std::string& bad :
         std::vector<std::string>{"\x1b[2J", "a\x07",
                                  "\xC2\x9B"
                                  "1m",
                                  "\xFF", "a\x7F", "", std::string(MaxClusterBytes + 1, 'a')})
        EXPECT_EQ(RegisterHostCharacter(bad, 1), NoHostCharacter) << bad;
    EXPECT_EQ(RegisterHostCharacter("日", 3), NoHostCharacter);
    const HostCharacter wide = RegisterHostCharacter("日", 2);
    EXPECT_NE(wide, NoHostCharacter);
    EXPECT_EQ(RegisterHostCharacter("日", 2), wide) << "one number for one cluster";
    EXPECT_EQ(HostCharacterText(wide), "日");
    EXPECT_FALSE(HostCharacterIsPlain(wide));
    EXPECT_TRUE(HostCharacterIsPlain(RegisterHostCharacter("П", 1)));
    EXPECT_FALSE(HostCharacterIsPlain(RegisterHostCharacter("x\xCC\x81", 1)));
}

TEST(HostCharacters, WithoutUtf8TheStandInsAreSentAndOnlyAscii) {
    Screen screen;
    screen.Put(3, 5, "日", 2, 7);
    screen.Put(3, 7, "П", 1, 7);
    TerminalPicture picture;
    const std::string out = RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {false, false});
    for (const char c : out) ASSERT_LT(static_cast<unsigned char>(c), 128);
    EXPECT_NE(out.find("??"), std::string::npos);
}

#ifdef VELK_HAVE_VTERM

namespace {

// Compares every cell of the emulator with the screen: the host character where a cell
// has one, else the CP437 glyph; the attribute's colours. Stops after a few faults.
void ExpectShows(VtermScreen& terminal, const Screen& screen) {
    int faults = 0;
    for (int row = 1; row <= ScreenRows && faults < 5; ++row) {
        for (int column = 1; column <= ScreenColumns && faults < 5; ++column) {
            HostCharacter character = screen.Host[CellIndex(column, row)];
            // One that a terminal could take for more columns than are left on the row
            // shows its stand-in.
            const HostCharacter lead =
                character == WideRightHalf ? screen.Host[CellIndex(column - 1, row)] : character;
            const int leadColumn = character == WideRightHalf ? column - 1 : column;
            if (lead != NoHostCharacter && leadColumn + HostCharacterReach(lead) - 1 > ScreenColumns)
                character = NoHostCharacter;
            std::string want;
            if (character == WideRightHalf) {
                want = "";
            } else if (character != NoHostCharacter) {
                want = HostCharacterText(character);
            } else {
                AppendUtf8(want, Cp437ToUnicode(screen.Cells[CellOffset(column, row)]));
            }
            const EmulatedCell got = terminal.Cell(row, column);
            const int attribute = screen.Cells[CellOffset(column, row) + 1];
            const int foreground = attribute & 15;
            const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            const int wantForeground = ansi[foreground & 7] + (foreground >= 8 ? 8 : 0);
            // The right half of a wide character has no colours of its own in the emulator.
            if (got.Text != want || (character != WideRightHalf && got.Foreground != wantForeground)) {
                ++faults;
                ADD_FAILURE() << "cell " << row << "," << column << ": shows '" << got.Text << "' in "
                              << got.Foreground << ", want '" << want << "' in " << wantForeground;
            }
        }
    }
}

}  // namespace

TEST(HostCharacters, FullAndIncrementalRendersShowEveryCellAndTheCursor) {
    std::mt19937 random(22);
    Screen screen;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column < ScreenColumns; column += 3) {
            const Sample& sample = Samples[random() % Samples.size()];
            screen.Put(row, column, sample.Cluster, sample.Columns,
                       static_cast<std::uint8_t>(1 + random() % 15));
        }
    }
    VtermScreen terminal;
    TerminalPicture picture;
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    ExpectShows(terminal, screen);
    EXPECT_EQ(terminal.CursorColumn(), Underline.Column);
    EXPECT_EQ(terminal.CursorRow(), Underline.Row);

    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        // Characters written over, colours changed, and plain cells over either half of
        // a wide one.
        for (int change = 0; change < 1 + round % 5; ++change) {
            const int row = static_cast<int>(random() % ScreenRows) + 1;
            const int column = static_cast<int>(random() % (ScreenColumns - 1)) + 1;
            const auto attribute = static_cast<std::uint8_t>(1 + random() % 15);
            const auto kind = random() % 3;
            if (kind == 0) {
                const Sample& sample = Samples[random() % Samples.size()];
                screen.Put(row, column, sample.Cluster, sample.Columns, attribute);
            } else if (kind == 1) {
                // The colour of one cell alone, which may be one half of a wide character.
                screen.Cells[CellOffset(column, row) + 1] = attribute;
            } else {
                screen.Plain(row, column, static_cast<std::uint8_t>(' ' + random() % 200), attribute);
            }
        }
        const CursorState cursor{static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1,
                                 0x0607};
        terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, cursor, {}));
        ExpectShows(terminal, screen);
        EXPECT_EQ(terminal.CursorColumn(), cursor.Column);
        EXPECT_EQ(terminal.CursorRow(), cursor.Row);
    }
}

TEST(HostCharacters, ACharacterTheTerminalGivesOtherColumnsMovesNothingAfterIt) {
    // libvterm's own table of widths gives U+3248 two columns and U+16FE1 one, where the
    // screen (utf8proc) gives them one and two; a sequence joined by U+200D is one
    // character of two columns here and two wide ones there.
    const std::vector<Sample> disagreeing = {
        {"\xE3\x89\x88", 1}, {"\xF0\x96\xBF\xA1", 2}, {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 2}};
    Screen screen;
    screen.Fill('.', 7);
    for (int row = 1; row <= ScreenRows; ++row) {
        screen.Plain(row, 1, 179, 3);
        screen.Plain(row, ScreenColumns, 179, 3);
    }
    for (int row = 2; row <= 24; ++row) {
        int column = 3;
        for (int i = 0; i < 12; ++i) {
            const Sample& sample = disagreeing[static_cast<std::size_t>(row + i) % disagreeing.size()];
            screen.Put(row, column, sample.Cluster, sample.Columns, 7);
            column += sample.Columns + 1;  // one frame cell after each
        }
    }
    VtermScreen terminal;
    TerminalPicture picture;
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    // Every cell without a host character, and the cursor, where the screen has them.
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (screen.Host[CellIndex(column, row)] != NoHostCharacter) continue;
            std::string want;
            AppendUtf8(want, Cp437ToUnicode(screen.Cells[CellOffset(column, row)]));
            ASSERT_EQ(terminal.Cell(row, column).Text, want) << "row " << row << " column " << column;
        }
    }
    EXPECT_EQ(terminal.CursorColumn(), Underline.Column);
    EXPECT_EQ(terminal.CursorRow(), Underline.Row);
}

TEST(HostCharacters, AtTheEndOfARowOnlyWhatCannotWrapIsSent) {
    // A terminal that took a character near the row's end for a wider one would wrap it
    // to the next row: there only characters that fit whatever their width are sent.
    Screen screen;
    screen.Put(3, ScreenColumns, "x\xCC\x81", 1, 7);
    screen.Put(4, ScreenColumns, "П", 1, 7);
    screen.Put(5, ScreenColumns - 1, "日", 2, 7);
    screen.Put(6, ScreenColumns - 3, "x\xCC\x81", 1, 7);  // two code points: up to four columns
    screen.Put(7, ScreenColumns - 2, "x\xCC\x81", 1, 7);
    VtermScreen terminal;
    TerminalPicture picture;
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    EXPECT_EQ(terminal.Cell(3, ScreenColumns).Text, "?");
    EXPECT_EQ(terminal.Cell(4, ScreenColumns).Text, "П");
    EXPECT_EQ(terminal.Cell(5, ScreenColumns - 1).Text, "日");
    EXPECT_EQ(terminal.Cell(6, ScreenColumns - 3).Text, "x\xCC\x81");
    EXPECT_EQ(terminal.Cell(7, ScreenColumns - 2).Text, "?");
    for (const int row : {4, 5, 6, 7, 8})
        EXPECT_EQ(terminal.Cell(row, 1).Text,
                  std::string(1, static_cast<char>(screen.Cells[CellOffset(1, row)])))
            << "nothing wrapped onto row " << row;
}

TEST(HostCharacters, MarksTheTerminalDoesNotKnowMoveNothingAndNeverScroll) {
    // libvterm knows nothing of U+1AC1 (a mark of Unicode 14) and gives each one a column:
    // a base under ten of them takes eleven columns there. Sent at row 25, column 73 it
    // would wrap and scroll the whole screen; in the middle of a row its marks would stay
    // on the cells after it that are not sent again.
    std::string cluster = "a";
    for (int i = 0; i < 10; ++i) cluster += "\xE1\xAB\x81";
    Screen screen;
    screen.Fill('.', 7);
    VtermScreen terminal;
    TerminalPicture picture;
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    screen.Put(12, 30, cluster, 1, 7);
    screen.Put(25, 73, cluster, 1, 7);
    screen.Put(25, 60, cluster, 1, 7);
    ASSERT_NE(screen.Host[CellIndex(30, 12)], NoHostCharacter);
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (screen.Host[CellIndex(column, row)] == NoHostCharacter) {
                ASSERT_EQ(terminal.Cell(row, column).Text, ".") << "row " << row << " column " << column;
            }
        }
    }
    EXPECT_EQ(terminal.Cell(25, 73).Text, "?") << "too near the row's end for what it may take";
}

#endif

#ifdef VELK_HAVE_VTERM
TEST(HostCharacters, TheRightHalfOfAWideCharacterNeverShowsWhatWasThereBefore) {
    // libvterm takes a heart with VS16 (two columns here) for one column, as tmux does: the
    // cell of its right half must not keep the character it showed before.
    Screen screen;
    screen.Fill('X', 7);
    VtermScreen terminal;
    TerminalPicture picture;
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    screen.Put(10, 5, "\xE2\x9D\xA4\xEF\xB8\x8F", 2, 7);
    screen.Put(11, 5, "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 2, 7);
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    EXPECT_EQ(terminal.Cell(10, 6).Text.find('X'), std::string::npos) << terminal.Cell(10, 6).Text;
    EXPECT_EQ(terminal.Cell(10, 7).Text, "X");
    EXPECT_EQ(terminal.Cell(10, 4).Text, "X");
    EXPECT_EQ(terminal.Cell(11, 7).Text, "X");
}
#endif

#ifdef VELK_HAVE_VTERM
TEST(HostCharacters, OnARowTheTerminalMayShowOtherwiseTheRightHalfIsBlankedToo) {
    Screen screen;
    screen.Fill(' ', 7);
    VtermScreen terminal;
    TerminalPicture picture;
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    terminal.Feed("\x1b[10;6HJ");  // written by someone else, over a cell the picture holds blank
    picture.MarkRowsStale(10);
    screen.Put(10, 5, "\xE2\x9D\xA4\xEF\xB8\x8F", 2, 7);
    terminal.Feed(RenderScreen(picture, screen.Cells, screen.Host, 3, Underline, {}));
    EXPECT_EQ(terminal.Cell(10, 6).Text.find('J'), std::string::npos) << terminal.Cell(10, 6).Text;
}
#endif
