// Cursor shapes through the video interrupt, and scrolling of a screen rectangle.
#include <gtest/gtest.h>

#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "support/in_process.hpp"

using namespace platform;

namespace {

// Function 03h of the video interrupt returns the cursor shape in CX, start scan line in CH and
// end scan line in CL. Asking the BIOS this way checks the shape by a second path, independent of
// CurrentCursorShape.
std::uint16_t ShapeReadBack() {
    Registers regs;
    regs.AH = 0x03;
    VideoInterrupt(regs);
    return regs.CX();
}

// Row r (1-based) holds the letter 'A' + r - 1 in every column, attribute r.
void FillRows() {
    // A cell is two bytes, the character and then its attribute. Writing them straight to screen
    // memory leaves the cursor and TextAttr alone. Row 9 becomes 'I' with attribute 9, so a letter
    // found after a scroll also tells which attribute must have come with it.
    auto memory = ScreenMemoryAt(0xB800);
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const std::size_t index = CellOffset(column, row);
            memory[index] = static_cast<std::uint8_t>('A' + row - 1);
            memory[index + 1] = static_cast<std::uint8_t>(row);
        }
    }
}

}  // namespace

TEST(CursorShape, EachShapeIsSetAndReadBackThroughTheBios) {
    HeadlessConsole console;
    const struct {
        void (*set)();
        std::uint16_t shape;
    } cases[] = {{SetBlockCursor, 0x0007}, {SetUnderlineCursor, 0x0607}, {HideCursor, 0x2020}};
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(CurrentCursorShape(), c.shape);
        EXPECT_EQ(ShapeReadBack(), c.shape);
        EXPECT_EQ(console.Terminal().PresentedCursor().Shape, c.shape) << "the terminal is told";
    }
}

TEST(CursorShape, SaveAndRestorePutBackTheShapeInForce) {
    HeadlessConsole console;
    SetBlockCursor();
    SaveCursor();
    EXPECT_EQ(SavedCursorShape, 0x0007);
    HideCursor();
    RestoreCursor();
    EXPECT_EQ(CurrentCursorShape(), 0x0007);

    // MoveCursor counts from 1 and the BIOS from 0, so column 12, row 7 must read back as 11 and
    // 6.
    MoveCursor(12, 7);
    Registers regs;
    regs.AH = 0x03;
    VideoInterrupt(regs);
    EXPECT_EQ(regs.DL, 11) << "column, counted from 0";
    EXPECT_EQ(regs.DH, 6) << "row, counted from 0";
}

TEST(ScrollRegionTest, ScrollsTheRectangleOnly) {
    struct Case {
        const char* name;
        int lines;
        bool down;
        // Expected letters of screen rows 9, 10, 21 and 22 inside the rectangle ('.' blank).
        char row9, row10, row21, row22;
    };
    // The rectangle has 14 rows. Up three, row 9 receives row 12's 'L' and rows 20 to 22 turn
    // blank; down two, row 22 receives row 20's 'T'. Zero lines, or more than 14, blank the whole
    // rectangle.
    const Case cases[] = {
        {"up one", 1, false, 'J', 'K', 'V', '.'},
        {"up three", 3, false, 'L', 'M', '.', '.'},
        {"down one", 1, true, '.', 'I', 'T', 'U'},
        {"down two", 2, true, '.', '.', 'S', 'T'},
        {"lines 0 blanks it", 0, false, '.', '.', '.', '.'},
        {"more lines than it has", 20, true, '.', '.', '.', '.'},
    };
    for (const Case& c : cases) {
        HeadlessConsole console;
        FillRows();
        // This window ends at row 20 and starts at column 3, so it does not contain the rectangle:
        // the scroll has to go by screen coordinates. Cursor and TextAttr get distinct values here
        // so that the checks below can tell if the scroll changed them.
        SetWindow(3, 3, 60, 20);
        MoveCursor(5, 6);
        TextAttr = 0x5A;
        // The list window: screen rows 9 to 22, columns 2 to 39.
        ScrollRegion(1, 8, 38, 21, c.lines, 0, c.down);
        const ScreenImage screen = console.Screen();
        const std::pair<int, char> rows[] = {{9, c.row9}, {10, c.row10}, {21, c.row21}, {22, c.row22}};
        for (const auto& [row, letter] : rows) {
            if (letter == '.') {
                // Blank rows take the fill attribute 0 passed to ScrollRegion, not the 0x5A in
                // TextAttr.
                EXPECT_EQ(TextAt(screen, row, 2, 38), std::string(38, ' ')) << c.name << " row " << row;
                EXPECT_TRUE(AttrsAre(screen, row, 2, 38, 0)) << c.name << " row " << row;
            } else {
                EXPECT_EQ(TextAt(screen, row, 2, 38), std::string(38, letter)) << c.name << " row " << row;
                EXPECT_TRUE(AttrsAre(screen, row, 2, 38, static_cast<std::uint8_t>(letter - 'A' + 1)))
                    << c.name << " row " << row;
            }
            EXPECT_EQ(CharAt(screen, row, 1), 'A' + row - 1) << c.name << ": column 1 untouched";
            EXPECT_EQ(CharAt(screen, row, 40), 'A' + row - 1) << c.name << ": column 40 untouched";
        }
        EXPECT_EQ(RowText(screen, 8), std::string(80, 'H')) << c.name;
        EXPECT_EQ(RowText(screen, 23), std::string(80, 'W')) << c.name;
        EXPECT_EQ(WhereColumn(), 5) << c.name;
        EXPECT_EQ(WhereRow(), 6) << c.name;
        EXPECT_EQ(TextAttr, 0x5A) << c.name;
    }
}
