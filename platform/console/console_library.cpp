// The text console library: window, cursor, attribute, text output with wrap and scroll,
// keys with the extended-key convention, tone and delay, and the Ctrl-Break check.
// In line mode output goes to the terminal's own screen; in full-screen mode into the
// emulated screen memory, which the terminal shows.
#include "platform/console/console_library.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/console_state.hpp"
#include "platform/console/host_characters.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/folder_walk.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/terminal/terminal.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/screen_text.hpp"

namespace platform {

// Keeps the console's state in Console, TextAttr and two parallel arrays, Screen for character and
// attribute bytes and ScreenHost for host characters. Output calls branch on Console.FullScreen:
// in line mode they hand text to the terminal, otherwise they change the arrays and cursor and
// then call ScreenChanged. Key input passes through a one-key look-ahead and a held scan code,
// both shared by ReadKey, KeyPressed and EscapeWaiting. Most calls that write or read start with
// CheckBreak, which does not return once a break is pending.
std::uint8_t TextAttr = 7;

namespace console_detail {

// Window edges and cursor are absolute screen positions counted from 1. Code that moves the window
// or the cursor must leave the cursor inside the window, because CellAt and the scrolling do no
// range check of their own.
ConsoleState Console;

// Does nothing in line mode, so callers may change the state first and call this without asking
// which mode is on.
void ScreenChanged() {
    if (!Console.FullScreen) return;
    const CursorState cursor{Console.CursorColumn, Console.CursorRow, Console.CursorShape};
    ActiveTerminal().Present(Screen, ScreenHost, Console.VideoMode, cursor, false);
}

void GiveBackMainScreen() {
    // The flag falls before the terminal leaves full screen, so output from here on takes the
    // line-mode path.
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
    ActiveTerminal().Present(Screen, ScreenHost, Console.VideoMode, cursor, true);
}

// Drops the held scan code, the look-ahead key and the terminal's waiting keys, so none typed
// before the break is read afterwards. The break is cleared before Halt; otherwise a CheckBreak
// reached while the program ends would fire again for the same break.
[[noreturn]] void EndAsBreak() {
    Console.PendingScan.reset();
    Console.LookaheadKey.reset();
    if (TerminalInstalled()) ActiveTerminal().DiscardPendingKeys();
    ClearBreak();
    Halt(BreakExitCode);
}

// A cell is two bytes, the character and then its attribute; column and row are absolute, not
// relative to the window.
std::uint8_t* CellAt(int column, int row) { return &Screen[CellOffset(column, row)]; }

// Both end columns are included. The host characters go too, or an old one would remain over a
// cell that is now blank.
void FillCells(int fromColumn, int toColumn, int row, std::uint8_t attribute) {
    for (int column = fromColumn; column <= toColumn; ++column) {
        std::uint8_t* cell = CellAt(column, row);
        cell[0] = Blank;
        cell[1] = attribute;
    }
    ClearHostCharacters(ScreenHost, fromColumn, toColumn, row);
}

// Moves the window's part of each row up by one, top row first so that no row is overwritten
// before it is copied, then blanks the bottom row in the current attribute. Columns outside the
// window stay put. In a one-row window the loop does not run and the row is just blanked.
void ScrollWindowUp() {
    const auto rowCells = static_cast<std::size_t>(Console.WindowRight - Console.WindowLeft + 1);
    for (int row = Console.WindowTop; row < Console.WindowBottom; ++row) {
        // memmove counts bytes, hence two per cell; the host array beside it is copied by element.
        std::memmove(CellAt(Console.WindowLeft, row), CellAt(Console.WindowLeft, row + 1), rowCells * 2);
        std::copy_n(&ScreenHost[CellIndex(Console.WindowLeft, row + 1)], rowCells,
                    &ScreenHost[CellIndex(Console.WindowLeft, row)]);
        // A window edge can cut through a two-column character, so moving part of a row may leave
        // half of one behind.
        RepairWideCharacters(ScreenHost, row);
    }
    FillCells(Console.WindowLeft, Console.WindowRight, Console.WindowBottom, TextAttr);
}

// Keeps the column; on the window's bottom row the text moves up instead of the cursor moving
// down.
void NextRow() {
    if (Console.CursorRow < Console.WindowBottom) {
        ++Console.CursorRow;
    } else {
        ScrollWindowUp();
    }
}

// Changes only the arrays and the cursor; the caller presents the result. Wrapping happens as soon
// as the last column is filled, so a character put in the window's bottom right cell scrolls at
// once.
void WriteToScreen(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (byte) {
            case Bell:
                ActiveTerminal().Bell();
                break;
            case Backspace:
                // Moves back without erasing, and stops at the window's left edge rather than
                // going up a row.
                if (Console.CursorColumn > Console.WindowLeft) --Console.CursorColumn;
                break;
            case LineFeed:
                // The column is kept, which is why WriteLineBreak sends a carriage return as well.
                NextRow();
                break;
            case CarriageReturn:
                Console.CursorColumn = Console.WindowLeft;
                break;
            default: {
                std::uint8_t* cell = CellAt(Console.CursorColumn, Console.CursorRow);
                cell[0] = byte;
                cell[1] = TextAttr;
                if (ScreenHost[CellIndex(Console.CursorColumn, Console.CursorRow)] != NoHostCharacter)
                    ClearHostCharacters(ScreenHost, Console.CursorColumn, Console.CursorColumn,
                                        Console.CursorRow);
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
    // Runs one step past the end so that the text after the last bell is written too. For "ab",
    // bell, "c": at i = 2 "ab" is written and the bell rung, start becomes 3, and at i = 4 "c" is
    // written.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && static_cast<std::uint8_t>(text[i]) != Bell) continue;
        if (i > start) terminal.LineWrite(text.substr(start, i - start), TextAttr);
        if (i < text.size()) terminal.Bell();
        start = i + 1;
    }
}

// Puts one screen character at the cursor in the current attribute; it fits the row.
void PutCharacter(const ScreenCharacter& character) {
    const int column = Console.CursorColumn;
    const int row = Console.CursorRow;
    // Clears the old host characters first, since the new one may cover just half of a wide one.
    ClearHostCharacters(ScreenHost, column, column + character.Columns - 1, row);
    for (int i = 0; i < character.Columns; ++i) {
        std::uint8_t* cell = CellAt(column + i, row);
        cell[0] = character.StandIn;
        cell[1] = TextAttr;
    }
    if (character.Cluster.empty()) return;
    const HostCharacter registered = RegisterHostCharacter(character.Cluster, character.Columns);
    if (registered == NoHostCharacter) return;
    ScreenHost[CellIndex(column, row)] = registered;
    // The second column is marked as the right half, so the pair is known as one character when
    // rows are moved or cleared.
    if (character.Columns == 2) ScreenHost[CellIndex(column + 1, row)] = WideRightHalf;
}

// Line mode shows host text by its stand-ins; there a control would act, so none is one:
// neither a control character nor one whose CP437 form is a control byte (a bullet is the
// bell's byte, a music note the carriage return's).
std::string LineModeForm(std::string_view text) {
    std::string shown = ScreenStandIns(text, HostControls::AsUnknown);
    // The casts matter where char is signed: a byte such as 0x82 would count as negative, hence
    // below Blank, and become a question mark.
    for (char& c : shown)
        if (static_cast<std::uint8_t>(c) < Blank || static_cast<std::uint8_t>(c) == 0x7F) c = '?';
    return shown;
}

void HomeCursor() {
    Console.CursorColumn = Console.WindowLeft;
    Console.CursorRow = Console.WindowTop;
}

}  // namespace

void ConsoleReset() {
    // Also clears the full-screen flag and any held keys, without telling the terminal.
    Console = ConsoleState{};
    TextAttr = NormalAttribute;
    BlankScreen();
    ResetScreenCopies();
}

void ConsoleStart() {
    ConsoleReset();
    const int mode = ActiveTerminal().StartMode();
    // Modes 0 to 3 and 7 are kept, and any other start mode, such as 5, becomes 3. SetTextMode is
    // stricter: it turns 0 to 2 into 3 as well.
    Console.VideoMode = (mode == 7 || (mode >= 0 && mode <= 3)) ? mode : 3;
}

void SetTextMode(int mode) {
    Console.VideoMode = mode == 7 ? 7 : 3;
    BlankScreen();
    // The window must be back to the whole screen before HomeCursor, which takes the position from
    // its edges.
    Console.WindowLeft = 1;
    Console.WindowTop = 1;
    Console.WindowRight = ScreenColumns;
    Console.WindowBottom = ScreenRows;
    HomeCursor();
    Console.CursorShape = 0x0607;
    ScreenChanged();
}

int CurrentVideoMode() { return Console.VideoMode; }

namespace {

constexpr int FullScreenRefusedCode = 1;

// Falls back to the general message when the terminal gives no reason, then ends the program with
// code 1.
[[noreturn]] void RefuseFullScreen(std::string refusal) {
    if (refusal.empty()) refusal = FullScreenNeedsTerminal;
    WriteDiagnosticOnALineOfItsOwn(ProgramNameForMessages + ": " + refusal);
    Halt(FullScreenRefusedCode);
}

}  // namespace

void RefuseFullScreenWhereImpossible() {
    if (std::string refusal = ActiveTerminal().FullScreenRefusal(); !refusal.empty())
        RefuseFullScreen(std::move(refusal));
}

// A variable that is set but empty counts as not asked.
bool NoColourAsked() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

void BeginFullScreen(std::optional<int> mode) {
    Terminal& terminal = ActiveTerminal();
    if (!terminal.EnterFullScreen()) RefuseFullScreen(terminal.FullScreenRefusal());
    // Set before anything is drawn, because ScreenChanged does nothing while the flag is off.
    Console.FullScreen = true;
    // With a mode the screen is blanked and the window reset; without one, contents and window
    // stay and only the cursor goes home.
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
    // A window that does not fit is ignored as a whole, not trimmed; a single cell is allowed.
    if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right || top > bottom)
        return;
    Console.WindowLeft = left;
    Console.WindowTop = top;
    Console.WindowRight = right;
    Console.WindowBottom = bottom;
    // The old cursor position may lie outside the new window.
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
    // Stops at the window's right edge and leaves the cursor where it is.
    FillCells(Console.CursorColumn, Console.WindowRight, Console.CursorRow, TextAttr);
    ScreenChanged();
}

// In line mode the position counts from the terminal's corner, in full screen from the window's.
// With the window's left edge at 10 and top at 5, (3, 2) is screen column 12, row 6. A position
// out of range is ignored, not clamped.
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

// The reverse of MoveCursor: screen column 12 in a window starting at 10 gives 3.
int WhereColumn() {
    if (!Console.FullScreen) return ActiveTerminal().LineCursorColumn();
    return Console.CursorColumn - Console.WindowLeft + 1;
}

int WhereRow() {
    if (!Console.FullScreen) return ActiveTerminal().LineCursorRow();
    return Console.CursorRow - Console.WindowTop + 1;
}

std::optional<int> RowTakenBackAfterStop() { return ActiveTerminal().RowTakenBackAt(); }

void SetUnansweredBreakLine(std::string_view cp437) {
    if (TerminalInstalled()) ActiveTerminal().SetUnansweredBreakLine(cp437);
}

// Colours above 15 set the blink bit and lower ones clear it; the background stays. From attribute
// 0x07, colour 20 gives foreground 4 plus blink, 0x84.
void SetForeground(int colour) {
    const auto blink = static_cast<std::uint8_t>(colour > 15 ? 0x80 : 0);
    TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | (colour & 0x0F) | blink);
}

// Keeps foreground and blink and uses three bits of the colour, so 9 gives the same background as
// 1: 0x07 becomes 0x17.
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

void WriteHostText(std::string_view text, HostControls controls) {
    CheckBreak();
    if (!Console.FullScreen) {
        // The controls argument has no effect here, as LineModeForm turns every control into a
        // visible character.
        WriteToTerminal(LineModeForm(text));
        return;
    }
    for (const ScreenCharacter& character : ScreenCharactersOf(text, controls)) {
        // With the right edge at 80 and the cursor at 80, a two-column character would end at 81,
        // so the rest of the row is blanked and it moves down.
        if (Console.CursorColumn + character.Columns - 1 > Console.WindowRight) {
            // A wide character does not fit the row's last column: it goes to the next row.
            FillCells(Console.CursorColumn, Console.WindowRight, Console.CursorRow, TextAttr);
            Console.CursorColumn = Console.WindowLeft;
            NextRow();
            // In a one-column window a wide character fits no row; it is skipped, as drawing it
            // would write outside the window.
            if (character.Columns > Console.WindowRight - Console.WindowLeft + 1) continue;
        }
        PutCharacter(character);
        Console.CursorColumn += character.Columns;
        if (Console.CursorColumn > Console.WindowRight) {
            Console.CursorColumn = Console.WindowLeft;
            NextRow();
        }
    }
    ScreenChanged();
}

void WriteHostField(std::string_view text, int columns, HostControls controls) {
    CheckBreak();
    if (columns <= 0) return;
    if (!Console.FullScreen) {
        std::string shown = LineModeForm(CutToColumns(text, columns));
        shown.resize(static_cast<std::size_t>(columns), ' ');
        WriteToTerminal(shown);
        return;
    }
    const int row = Console.CursorRow;
    // The field is cut at the window's edge: 10 columns from column 75 with the right edge at 80
    // end at 80, not 84.
    const int last = std::min(Console.CursorColumn + columns - 1, Console.WindowRight);
    for (const ScreenCharacter& character : ScreenCharactersOf(CutToColumns(text, columns), controls)) {
        if (Console.CursorColumn + character.Columns - 1 > last) break;
        PutCharacter(character);
        Console.CursorColumn += character.Columns;
    }
    // The rest of the field is blank: a wide character that would straddle its last
    // column is left out.
    if (Console.CursorColumn <= last) FillCells(Console.CursorColumn, last, row, TextAttr);
    // Unlike WriteHostText, a field never wraps or scrolls; one that reaches the right edge leaves
    // the cursor on the last column.
    Console.CursorColumn = std::min(last + 1, Console.WindowRight);
    ScreenChanged();
}

// A key without a character takes two calls: the first returns 0 and holds the scan code, the
// second returns that code. A key fetched earlier by KeyPressed is used before the terminal is
// asked.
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
        // Shows the latest screen before waiting, so a prompt just written is visible.
        if (Console.FullScreen) PresentNow();
        // A walk that waits for a key ("OUT OF MEMORY!") has no more use for folders read ahead.
        StopReadAhead();
        const std::optional<PcKey> read = ActiveTerminal().ReadKey(true);
        // An empty read is a break, or a terminal that went away: both end as a break.
        if (!read) EndAsBreak();
        key = *read;
    }
    // A break may have come while the terminal waited; the key is then dropped.
    CheckBreak();
    Console.LastKeyCodePoint = key.CodePoint;
    if (key.Char == 0) {
        Console.PendingScan = key.Scan;
        return 0;
    }
    return key.Char;
}

// Changes when ReadKey takes a key; fetching the second half of an extended key, or looking ahead,
// leaves it alone.
char32_t KeyCodePoint() { return Console.LastKeyCodePoint; }

// Does not use up the key: it is kept in the look-ahead for ReadKey. An empty answer from the
// terminal means no key here, not a break as in ReadKey.
bool KeyPressed() {
    CheckBreak();
    if (Console.PendingScan || Console.LookaheadKey) return true;
    if (Console.FullScreen) ScreenChanged();
    Console.LookaheadKey = ActiveTerminal().ReadKey(false);
    CheckBreak();
    return Console.LookaheadKey.has_value();
}

// Takes the key only if it is Esc; another key stays for ReadKey. A held scan code is the rest of
// an earlier key, so it is ruled out first, and that also ensures that a true KeyPressed means
// LookaheadKey is set.
bool EscapeWaiting() {
    if (Console.PendingScan || !KeyPressed()) return false;
    if (Console.LookaheadKey->Char != key::Esc) return false;
    Console.LookaheadKey.reset();
    return true;
}

// The pitch is ignored: a tone is one ring of the bell, so ToneOff has nothing to stop.
void ToneOn(int /*hertz*/) { ActiveTerminal().Bell(); }

void ToneOff() {}

void DelayMs(int milliseconds) {
    // Shows the screen before the pause, even when the time is zero or less and no sleep follows.
    if (Console.FullScreen) PresentNow();
    if (milliseconds > 0) ActiveTerminal().Sleep(milliseconds);
}

void ConsoleAfterChild() {
    if (!Console.FullScreen) return;
    Terminal& terminal = ActiveTerminal();
    // Takes over the cursor position the terminal reports, clamped so that the next write stays
    // inside the window.
    Console.CursorColumn = std::clamp(terminal.LineCursorColumn(), Console.WindowLeft, Console.WindowRight);
    Console.CursorRow = std::clamp(terminal.LineCursorRow(), Console.WindowTop, Console.WindowBottom);
}

void CheckBreak() {
    if (BreakPending()) EndAsBreak();
}

}  // namespace platform
