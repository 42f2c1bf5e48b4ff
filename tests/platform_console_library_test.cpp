// The console library over the headless terminal: writing with wrap and scroll inside
// the window, the attribute, the control bytes, keys, breaks and line mode.
#include <gtest/gtest.h>

#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/terminal/headless_terminal.hpp"
#include "support/in_process.hpp"

using namespace platform;

namespace {

// Runs step and gives the exit code carried by the ProgramHalt it throws. A step that returns
// normally gives -1, so a break that never came can't pass for 255. The parameter is a plain
// function pointer, so only lambdas without captures fit.
int HaltCode(void (*step)()) {
    try {
        step();
    } catch (const ProgramHalt& halt) {
        return halt.Code;
    }
    return -1;
}

}  // namespace

TEST(ConsoleWrite, WrapsAtColumn80AndScrollsAtTheBottomOfTheScreen) {
    HeadlessConsole console;
    MoveCursor(78, 3);
    // A, B and C fill columns 78 to 80 of row 3. D and E go on in columns 1 and 2 of row 4, which
    // leaves the cursor at column 3.
    WriteText("ABCDE");
    EXPECT_EQ(TextAt(console.Screen(), 3, 78, 3), "ABC");
    EXPECT_EQ(TextAt(console.Screen(), 4, 1, 2), "DE");
    EXPECT_EQ(WhereColumn(), 3);
    EXPECT_EQ(WhereRow(), 4);

    // A character in column 80 of row 25 scrolls the whole screen up one row.
    MoveCursor(1, 2);
    WriteText("top");
    MoveCursor(80, 25);
    // Filling the last cell scrolls at once, without waiting for another character: "top" moves
    // from row 2 to row 1, the Z ends in row 24, and the cursor stands at the start of a blank row
    // 25.
    WriteText("Z");
    const ScreenImage screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 1, 1, 3), "top");
    EXPECT_EQ(CharAt(screen, 24, 80), 'Z');
    EXPECT_EQ(RowText(screen, 25), std::string(80, ' '));
    EXPECT_EQ(WhereColumn(), 1);
    EXPECT_EQ(WhereRow(), 25);
}

TEST(ConsoleWrite, StaysInsideTheWindowAndScrollsOnlyIt) {
    HeadlessConsole console;
    MoveCursor(9, 5);
    WriteText("<");  // just left of the window
    MoveCursor(10, 8);
    WriteText("v");  // just below it
    // The window is 11 columns by 3 rows. The marks at its left edge and below it were written
    // while the whole screen was still the window, and show whether a scroll touches cells
    // outside.
    SetWindow(10, 5, 20, 7);
    EXPECT_EQ(WhereColumn(), 1);
    EXPECT_EQ(WhereRow(), 1);
    // The third line break comes on the bottom row and scrolls "one" away, leaving two, three,
    // four.
    WriteText("one\r\ntwo\r\nthree\r\nfour");
    // "four" plus the first 7 characters fills the 11 columns. The wrap scrolls "two" away, and
    // the other 7, "ng-past", leave the cursor at column 8 of row 3.
    WriteText("-wrapping-past");  // 14 more: wraps at column 20 and scrolls again

    const ScreenImage screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 5, 10, 11), "three      ") << Dump(screen);
    EXPECT_EQ(TextAt(screen, 6, 10, 11), "four-wrappi") << Dump(screen);
    EXPECT_EQ(TextAt(screen, 7, 10, 11), "ng-past    ") << Dump(screen);
    EXPECT_EQ(CharAt(screen, 5, 9), '<');
    EXPECT_EQ(CharAt(screen, 8, 10), 'v');
    EXPECT_EQ(CharAt(screen, 5, 21), ' ');
    EXPECT_EQ(WhereColumn(), 8);
    EXPECT_EQ(WhereRow(), 3);
}

TEST(ConsoleWrite, PositionsAndClearingAreRelativeToTheWindow) {
    HeadlessConsole console;
    TextAttr = 0x1E;
    // Paints the whole screen with 0x1E before the window is set, so that cells outside it can be
    // told from those cleared later with 0x70.
    ClearWindow();
    SetWindow(11, 6, 30, 10);
    MoveCursor(2, 3);
    EXPECT_EQ(WhereColumn(), 2);
    MoveCursor(21, 1);  // outside: ignored
    MoveCursor(1, 6);   // outside: ignored
    EXPECT_EQ(WhereColumn(), 2);
    EXPECT_EQ(WhereRow(), 3);
    // Window position 2, 3 is screen column 11 + 1 = 12 and row 6 + 2 = 8.
    WriteText("X");
    EXPECT_EQ(CharAt(console.Screen(), 8, 12), 'X');

    TextAttr = 0x70;
    MoveCursor(15, 2);
    // Window column 15 of row 2 is screen column 25 of row 7. Clearing stops at the window's right
    // edge, column 30, so 6 cells change and column 31 keeps its colour.
    ClearToEndOfLine();
    ScreenImage screen = console.Screen();
    EXPECT_TRUE(AttrsAre(screen, 7, 25, 6, 0x70));  // columns 25-30 of screen row 7
    EXPECT_EQ(AttrAt(screen, 7, 24), 0x1E);
    EXPECT_EQ(AttrAt(screen, 7, 31), 0x1E);

    ClearWindow();
    screen = console.Screen();
    EXPECT_EQ(CharAt(screen, 8, 12), ' ');
    for (int row = 6; row <= 10; ++row) EXPECT_TRUE(AttrsAre(screen, row, 11, 20, 0x70)) << row;
    EXPECT_EQ(AttrAt(screen, 5, 11), 0x1E);
    EXPECT_EQ(AttrAt(screen, 6, 31), 0x1E);
    EXPECT_EQ(WhereColumn(), 1);
    EXPECT_EQ(WhereRow(), 1);
}

TEST(ConsoleWrite, ControlBytesAndGlyphs) {
    struct Case {
        const char* name;
        std::string text;
        std::string row3;  // columns 1-5 of row 3
        std::string row4;  // columns 1-5 of row 4
        int bells;
    };
    // A backspace only moves the cursor: in "AB\bC" the C overwrites the B. The strings with a
    // zero byte give their length, as a plain literal would end at that byte.
    const Case cases[] = {
        {"backspace", "AB\bC", "AC   ", "     ", 0},
        {"backspace at the left edge", "\bA", "A    ", "     ", 0},
        {"carriage return", "AB\rC", "CB   ", "     ", 0},
        {"line feed keeps the column", "A\nB", "A    ", " B   ", 0},
        {"bell", "A\aB", "AB   ", "     ", 1},
        {"other controls are glyphs", std::string("\x00\x01\x1b\t\x7f", 5),
         std::string("\x00\x01\x1b\t\x7f", 5), "     ", 0},
    };
    for (const Case& c : cases) {
        HeadlessConsole console;
        MoveCursor(1, 3);
        WriteText(c.text);
        EXPECT_EQ(TextAt(console.Screen(), 3, 1, 5), c.row3) << c.name;
        EXPECT_EQ(TextAt(console.Screen(), 4, 1, 5), c.row4) << c.name;
        EXPECT_EQ(console.Terminal().Bells(), c.bells) << c.name;
    }
}

TEST(ConsoleAttribute, ForegroundAndBackground) {
    struct Case {
        std::uint8_t before;
        bool foreground;
        int colour;
        std::uint8_t after;
    };
    // Colour 20 is 0x14: its low four bits give 4, being above 15 sets blink (0x80), and
    // background 1 stays, so 0x17 becomes 0x94. A foreground of 15 or less clears blink, while
    // setting the background keeps it.
    const Case cases[] = {
        {0x07, true, 4, 0x04},  {0x17, true, 15, 0x1F}, {0x17, true, 20, 0x94},  // above 15: blink + low bits
        {0x97, true, 3, 0x13},  {0x8F, false, 1, 0x9F}, {0x1F, false, 9, 0x1F},  // background keeps 3 bits
        {0x4E, false, 0, 0x0E},
    };
    for (const Case& c : cases) {
        TextAttr = c.before;
        if (c.foreground) {
            SetForeground(c.colour);
        } else {
            SetBackground(c.colour);
        }
        EXPECT_EQ(TextAttr, c.after) << int(c.before) << (c.foreground ? " fg " : " bg ") << c.colour;
    }

    HeadlessConsole console;
    TextAttr = 0x9E;
    WriteText("a");
    EXPECT_EQ(AttrAt(console.Screen(), 1, 1), 0x9E);
}

TEST(ConsoleMode, SettingAModeClearsTheScreenAndShowsTheCursor) {
    HeadlessConsole console({}, 7);
    EXPECT_EQ(CurrentVideoMode(), 7);
    TextAttr = 0x70;
    SetWindow(5, 5, 10, 10);
    WriteText("gone");
    Registers hide;
    hide.AH = 0x01;
    // Function 01h of the video interrupt sets the cursor shape from CX. Bit 5 of the high byte
    // hides the cursor, so the mode change below has something to restore.
    hide.SetCX(0x2020);
    VideoInterrupt(hide);

    SetTextMode(3);
    EXPECT_EQ(CurrentVideoMode(), 3);
    EXPECT_EQ(CurrentCursorShape(), 0x0607);
    const ScreenImage screen = console.Screen();
    for (int row = 1; row <= 25; ++row) ASSERT_TRUE(AttrsAre(screen, row, 1, 80, 0x07)) << Dump(screen);
    EXPECT_EQ(RowText(screen, 5), std::string(80, ' '));
    // With the old window still set, this move would be ignored as outside it.
    MoveCursor(80, 25);  // the whole screen is the window again
    EXPECT_EQ(WhereColumn(), 80);
}

TEST(ConsoleKeys, ExtendedKeysArriveInTwoReadsAndTheScreenIsShownFirst) {
    HeadlessConsole console({CharKey('a'), KeyDown, KeyEnter});
    WriteText("prompt");
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_TRUE(KeyPressed());
    EXPECT_TRUE(KeyPressed());  // looking twice keeps the key
    // An extended key reads as 0 first and its scan code next, here 80 for the down arrow.
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed());  // the scan code is still to come
    EXPECT_EQ(ReadKey(), 80);
    EXPECT_EQ(ReadKey(), 13);
    EXPECT_FALSE(KeyPressed());

    ASSERT_GE(console.ScreensAtKeys().size(), 1u);
    EXPECT_EQ(TextAt(console.ScreensAtKeys()[0], 1, 1, 6), "prompt");
    EXPECT_EQ(TextAt(console.Terminal().PresentedScreen(), 1, 1, 6), "prompt");
}

TEST(ConsoleBreak, EndsTheProgramWithCode255) {
    {
        HeadlessConsole console({CharKey('x')});
        EXPECT_EQ(ReadKey(), 'x');
        EXPECT_EQ(HaltCode([] { ReadKey(); }), 255) << "keys ran out";
    }
    {
        HeadlessConsole console({CharKey(3), CharKey('y'), CharKey('z')});
        EXPECT_EQ(HaltCode([] { ReadKey(); }), 255) << "Ctrl-C";
        EXPECT_FALSE(BreakPending());
    }
    {
        HeadlessConsole console;
        RequestBreak();
        EXPECT_EQ(HaltCode([] { WriteText("x"); }), 255) << "break at output";
        // The break is taken before the text is written, so the cell is still blank.
        EXPECT_EQ(CharAt(console.Screen(), 1, 1), ' ');
        EXPECT_FALSE(BreakPending()) << "the break is taken once";
        // A break still pending would throw here and fail the test.
        WriteText("x");
    }
}

namespace {
// Kept outside the test so that the lambda reaches it without a capture and the count outlives the
// halted run.
long outputsMade = 0;
}  // namespace

TEST(ConsoleBreak, ABreakDuringWorkThatReadsNoKeysEndsAtTheNextOutput) {
    Scenario scenario;
    scenario.BreakAfterOutputs = 100;
    outputsMade = 0;
    const ScenarioResult result = RunScenarioWith(scenario, [](std::span<const std::string>) {
        BeginFullScreen(3);
        for (;;) {
            // Counted before the write, so the output that throws is included. That throw is the
            // loop's only way out.
            ++outputsMade;
            WriteText("status");
        }
    });
    EXPECT_EQ(result.ExitCode, 255);
    // BeginFullScreen shows the screen once, so the break comes with output 99 and
    // ends the program at output 100.
    EXPECT_EQ(outputsMade, 100);
}

TEST(ConsoleLineMode, OutputGoesToTheTerminalAtItsCursor) {
    ResetPlatformState();
    HeadlessSettings settings;
    settings.StartRow = 11;
    auto owned = std::make_unique<HeadlessTerminal>(settings);
    // Ownership passes to InstallTerminal below; this reference is for looking at the terminal
    // while it stays installed.
    HeadlessTerminal& terminal = *owned;
    InstallTerminal(std::move(owned));
    ConsoleStart();

    EXPECT_FALSE(InFullScreen());
    EXPECT_EQ(WhereRow(), 11);
    WriteText("Invalid parameter  [X]\a");
    WriteLineBreak();
    // The bell byte is counted by the terminal and does not appear in its line output.
    EXPECT_EQ(terminal.LineOutput(), "Invalid parameter  [X]\r\n");
    EXPECT_EQ(terminal.Bells(), 1);
    // MainScreen counts rows from 0, so index 10 is row 11, where the output began.
    EXPECT_EQ(terminal.MainScreen()[10].substr(0, 22), "Invalid parameter  [X]");
    EXPECT_EQ(WhereRow(), 12);
    EXPECT_EQ(WhereColumn(), 1);
    EXPECT_EQ(ScreenMemoryAt(0xB800)[0], ' ') << "the emulated screen is not touched";

    MoveCursor(1, 25);
    WriteLineBreak();  // the bottom row scrolls the terminal
    // Scrolling by one row moves the message from index 10 to index 9.
    EXPECT_EQ(terminal.MainScreen()[9].substr(0, 7), "Invalid");
    InstallTerminal(nullptr);
    ResetPlatformState();
}
