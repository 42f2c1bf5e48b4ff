// The control sequences the real terminal is driven with, in one place: what gives the
// terminal back, what takes it again, what puts back the modes the drawing relies on,
// and the moves, clears and cursor looks of line mode and of rendering.
#pragma once

#include <string>
#include <string_view>

namespace platform::sequences {

// Single control characters.
inline constexpr std::string_view CarriageReturn = "\r";
inline constexpr std::string_view LineFeed = "\n";
inline constexpr std::string_view NewLine = "\r\n";
inline constexpr std::string_view Backspace = "\b";
inline constexpr std::string_view Bell = "\a";
// Cuts off a control sequence that was being written (CAN).
inline constexpr std::string_view CancelSequence = "\x18";

// The introducer of every parameterised sequence below, and the final byte of SGR.
inline constexpr std::string_view Csi = "\x1b[";
inline constexpr char SelectGraphicRendition = 'm';

inline constexpr std::string_view ResetRendition = "\x1b[0m";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view DefaultCursorShape = "\x1b[0 q";
inline constexpr std::string_view BlinkingBlockCursor = "\x1b[1 q";
inline constexpr std::string_view BlinkingUnderlineCursor = "\x1b[3 q";
inline constexpr std::string_view CursorHome = "\x1b[H";
inline constexpr std::string_view ClearToEndOfLine = "\x1b[K";
inline constexpr std::string_view WholeScreenScrolling = "\x1b[r";  // also homes the cursor
inline constexpr std::string_view ChildScrolling = "\x1b[1;25r";
inline constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view AskAlternateScreen = "\x1b[?1049$p";
inline constexpr std::string_view AskCursorPosition = "\x1b[6n";
inline constexpr std::string_view ClearScreenAndHome = "\x1b[2J\x1b[H";
// A full render starts from the default rendition on a cleared screen (the cursor stays).
inline constexpr std::string_view ResetAndClearScreen = "\x1b[0m\x1b[2J";
// The notice of a terminal that is too small goes on a cleared screen without a cursor.
inline constexpr std::string_view ClearForNotice = "\x1b[0m\x1b[?25l\x1b[2J\x1b[H";

// Line mode gives back colours and the cursor.
inline constexpr std::string_view LineRestore = "\x1b[0m\x1b[?25h";
// Full-screen mode gives back colours, the cursor with its default shape, whole-screen
// scrolling, and the main screen (the cursor as it was when the alternate one was taken).
inline constexpr std::string_view FullScreenRestore = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[r\x1b[?1049l";

// Every mode a child may leave set that changes what the drawing does: insert mode off,
// auto-wrap on, left and right margins off, ASCII in G0 and G1 with G0 shifted in,
// normal cursor keys and keypad, no mouse or focus reports, no bracketed paste, default
// rendition. None of them moves the cursor, so the child's last position can still be
// read afterwards; ChildPositionReset follows once it has been.
inline constexpr std::string_view ChildModeReset =
    "\x1b[4l\x1b[?7h\x1b[?69l\x1b(B\x1b)B\x0f\x1b[?1l\x1b>"
    "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1004l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
    "\x1b[?2004l\x1b[0m";

// Origin mode off and whole-screen scrolling: both home the cursor.
inline constexpr std::string_view ChildPositionReset = "\x1b[?6l\x1b[r";

// Cursor moves with parameters (1-based columns and rows).
inline void AppendCursorTo(std::string& out, int column, int row) {
    out += Csi;
    out += std::to_string(row);
    out += ';';
    out += std::to_string(column);
    out += 'H';
}
inline std::string CursorTo(int column, int row) {
    std::string out;
    AppendCursorTo(out, column, row);
    return out;
}
// Forward on the same row; a move of one needs no number.
inline void AppendCursorForward(std::string& out, int columns) {
    out += Csi;
    if (columns > 1) out += std::to_string(columns);
    out += 'C';
}
inline void AppendCursorToColumn(std::string& out, int column) {
    out += Csi;
    out += std::to_string(column);
    out += 'G';
}
inline std::string CursorToColumn(int column) {
    std::string out;
    AppendCursorToColumn(out, column);
    return out;
}
inline std::string CursorUp(int rows) { return std::string(Csi) + std::to_string(rows) + "A"; }
inline std::string CursorDown(int rows) { return std::string(Csi) + std::to_string(rows) + "B"; }

}  // namespace platform::sequences
