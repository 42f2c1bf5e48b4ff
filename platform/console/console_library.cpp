// The text console library: window, cursor, attribute, text output with wrap and scroll,
// keys with the extended-key convention, tone and delay, and the Ctrl-Break check.
// In line mode output goes to the terminal's own screen; in full-screen mode into the
// emulated screen memory, which the terminal shows.
#include "platform/console/console_library.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console_state.hpp"
#include "platform/console/runtime.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

std::uint8_t TextAttr = 7;

namespace console_detail {

ConsoleState Console;

void ScreenChanged() {
    if (!Console.FullScreen) return;
    const CursorState cursor{Console.CursorColumn, Console.CursorRow, Console.CursorShape};
    ActiveTerminal().Present(Screen, Console.VideoMode, cursor, false);
}

void GiveBackMainScreen() {
    Console.FullScreen = false;
    ActiveTerminal().LeaveFullScreen();
}

}  // namespace console_detail

using namespace console_detail;

namespace {

constexpr std::uint8_t Bell = 7;
constexpr std::uint8_t Backspace = 8;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t Blank = ' ';
constexpr std::uint8_t NormalAttribute = 7;

void PresentNow() {
    const CursorState cursor{Console.CursorColumn, Console.CursorRow, Console.CursorShape};
    ActiveTerminal().Present(Screen, Console.VideoMode, cursor, true);
}

[[noreturn]] void EndAsBreak() {
    Console.PendingScan.reset();
    Console.LookaheadKey.reset();
    if (TerminalInstalled()) ActiveTerminal().DiscardPendingKeys();
    ClearBreak();
    Halt(BreakExitCode);
}

std::uint8_t* CellAt(int column, int row) { return &Screen[CellOffset(column, row)]; }

void FillCells(int fromColumn, int toColumn, int row, std::uint8_t attribute) {
    for (int column = fromColumn; column <= toColumn; ++column) {
        std::uint8_t* cell = CellAt(column, row);
        cell[0] = Blank;
        cell[1] = attribute;
    }
}

void ScrollWindowUp() {
    const auto rowBytes = static_cast<std::size_t>((Console.WindowRight - Console.WindowLeft + 1) * 2);
    for (int row = Console.WindowTop; row < Console.WindowBottom; ++row)
        std::memmove(CellAt(Console.WindowLeft, row), CellAt(Console.WindowLeft, row + 1), rowBytes);
    FillCells(Console.WindowLeft, Console.WindowRight, Console.WindowBottom, TextAttr);
}

void NextRow() {
    if (Console.CursorRow < Console.WindowBottom) {
        ++Console.CursorRow;
    } else {
        ScrollWindowUp();
    }
}

void WriteToScreen(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (byte) {
            case Bell:
                ActiveTerminal().Bell();
                break;
            case Backspace:
                if (Console.CursorColumn > Console.WindowLeft) --Console.CursorColumn;
                break;
            case LineFeed:
                NextRow();
                break;
            case CarriageReturn:
                Console.CursorColumn = Console.WindowLeft;
                break;
            default: {
                std::uint8_t* cell = CellAt(Console.CursorColumn, Console.CursorRow);
                cell[0] = byte;
                cell[1] = TextAttr;
                if (Console.CursorColumn < Console.WindowRight) {
                    ++Console.CursorColumn;
                } else {
                    Console.CursorColumn = Console.WindowLeft;
                    NextRow();
                }
            }
        }
    }
}

// Line mode: the terminal places the text itself; the bell is the only control it is
// not given.
void WriteToTerminal(std::string_view text) {
    Terminal& terminal = ActiveTerminal();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && static_cast<std::uint8_t>(text[i]) != Bell) continue;
        if (i > start) terminal.LineWrite(text.substr(start, i - start), TextAttr);
        if (i < text.size()) terminal.Bell();
        start = i + 1;
    }
}

void HomeCursor() {
    Console.CursorColumn = Console.WindowLeft;
    Console.CursorRow = Console.WindowTop;
}

}  // namespace

void ConsoleReset() {
    Console = ConsoleState{};
    TextAttr = NormalAttribute;
    BlankScreen();
    ResetScreenCopies();
}

void ConsoleStart() {
    ConsoleReset();
    const int mode = ActiveTerminal().StartMode();
    Console.VideoMode = (mode == 7 || (mode >= 0 && mode <= 3)) ? mode : 3;
}

void SetTextMode(int mode) {
    Console.VideoMode = mode == 7 ? 7 : 3;
    BlankScreen();
    Console.WindowLeft = 1;
    Console.WindowTop = 1;
    Console.WindowRight = ScreenColumns;
    Console.WindowBottom = ScreenRows;
    HomeCursor();
    Console.CursorShape = 0x0607;
    ScreenChanged();
}

int CurrentVideoMode() { return Console.VideoMode; }

void BeginFullScreen(std::optional<int> mode) {
    Terminal& terminal = ActiveTerminal();
    if (!terminal.EnterFullScreen()) {
        // Where the cursor is, on a line of its own: on the terminal through line output
        // (which knows where that is), else on standard error.
        constexpr std::string_view Refusal = "velk: standard input and output must be a terminal";
        if (terminal.LineOutputIsTerminal()) {
            terminal.LineWrite(std::string(Refusal) + "\r\n", NormalAttribute);
        } else {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(Refusal.size()), Refusal.data());
        }
        Halt(1);
    }
    Console.FullScreen = true;
    if (mode) {
        SetTextMode(*mode);
    } else {
        HomeCursor();
        ScreenChanged();
    }
}

bool InFullScreen() { return Console.FullScreen; }

void PresentScreenNow() {
    if (Console.FullScreen) PresentNow();
}

void SetWindow(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right || top > bottom)
        return;
    Console.WindowLeft = left;
    Console.WindowTop = top;
    Console.WindowRight = right;
    Console.WindowBottom = bottom;
    HomeCursor();
    ScreenChanged();
}

void ClearWindow() {
    CheckBreak();
    if (!Console.FullScreen) {
        ActiveTerminal().LineClearScreen(TextAttr);
        return;
    }
    for (int row = Console.WindowTop; row <= Console.WindowBottom; ++row)
        FillCells(Console.WindowLeft, Console.WindowRight, row, TextAttr);
    HomeCursor();
    ScreenChanged();
}

void ClearToEndOfLine() {
    CheckBreak();
    if (!Console.FullScreen) {
        ActiveTerminal().LineClearToEndOfLine(TextAttr);
        return;
    }
    FillCells(Console.CursorColumn, Console.WindowRight, Console.CursorRow, TextAttr);
    ScreenChanged();
}

void MoveCursor(int column, int row) {
    if (!Console.FullScreen) {
        Terminal& terminal = ActiveTerminal();
        if (column >= 1 && row >= 1 && column <= terminal.LineColumns() && row <= terminal.LineRows())
            terminal.LineMoveCursor(column, row);
        return;
    }
    const int width = Console.WindowRight - Console.WindowLeft + 1;
    const int height = Console.WindowBottom - Console.WindowTop + 1;
    if (column < 1 || row < 1 || column > width || row > height) return;
    Console.CursorColumn = Console.WindowLeft + column - 1;
    Console.CursorRow = Console.WindowTop + row - 1;
    ScreenChanged();
}

int WhereColumn() {
    if (!Console.FullScreen) return ActiveTerminal().LineCursorColumn();
    return Console.CursorColumn - Console.WindowLeft + 1;
}

int WhereRow() {
    if (!Console.FullScreen) return ActiveTerminal().LineCursorRow();
    return Console.CursorRow - Console.WindowTop + 1;
}

void SetUnansweredBreakLine(std::string_view cp437) {
    if (TerminalInstalled()) ActiveTerminal().SetUnansweredBreakLine(cp437);
}

void SetForeground(int colour) {
    const auto blink = static_cast<std::uint8_t>(colour > 15 ? 0x80 : 0);
    TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(int colour) {
    TextAttr = static_cast<std::uint8_t>((TextAttr & 0x8F) | ((colour & 0x07) << 4));
}

void WriteText(std::string_view text) {
    CheckBreak();
    if (!Console.FullScreen) {
        WriteToTerminal(text);
        return;
    }
    WriteToScreen(text);
    ScreenChanged();
}

void WriteLineBreak() { WriteText("\r\n"); }

int ReadKey() {
    CheckBreak();
    if (Console.PendingScan) {
        const int scan = *Console.PendingScan;
        Console.PendingScan.reset();
        return scan;
    }
    PcKey key;
    if (Console.LookaheadKey) {
        key = *Console.LookaheadKey;
        Console.LookaheadKey.reset();
    } else {
        if (Console.FullScreen) PresentNow();
        const std::optional<PcKey> read = ActiveTerminal().ReadKey(true);
        // An empty read is a break, or a terminal that went away: both end as a break.
        if (!read) EndAsBreak();
        key = *read;
    }
    CheckBreak();
    if (key.Char == 0) {
        Console.PendingScan = key.Scan;
        return 0;
    }
    return key.Char;
}

bool KeyPressed() {
    CheckBreak();
    if (Console.PendingScan || Console.LookaheadKey) return true;
    if (Console.FullScreen) ScreenChanged();
    Console.LookaheadKey = ActiveTerminal().ReadKey(false);
    CheckBreak();
    return Console.LookaheadKey.has_value();
}

void ToneOn(int /*hertz*/) { ActiveTerminal().Bell(); }

void ToneOff() {}

void DelayMs(int milliseconds) {
    if (Console.FullScreen) PresentNow();
    if (milliseconds > 0) ActiveTerminal().Sleep(milliseconds);
}

void ConsoleAfterChild() {
    if (!Console.FullScreen) return;
    Terminal& terminal = ActiveTerminal();
    Console.CursorColumn = std::clamp(terminal.LineCursorColumn(), Console.WindowLeft, Console.WindowRight);
    Console.CursorRow = std::clamp(terminal.LineCursorRow(), Console.WindowTop, Console.WindowBottom);
}

void CheckBreak() {
    if (BreakPending()) EndAsBreak();
}

}  // namespace platform
