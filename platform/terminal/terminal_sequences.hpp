// The control sequences the real terminal is driven with, in one place: what gives the
// terminal back, what takes it again, and what puts back the modes the drawing relies on.
#pragma once

#include <string_view>

namespace platform::sequences {

inline constexpr std::string_view ResetRendition = "\x1b[0m";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view DefaultCursorShape = "\x1b[0 q";
inline constexpr std::string_view WholeScreenScrolling = "\x1b[r";  // also homes the cursor
inline constexpr std::string_view ChildScrolling = "\x1b[1;25r";
inline constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view AskAlternateScreen = "\x1b[?1049$p";
inline constexpr std::string_view AskCursorPosition = "\x1b[6n";
inline constexpr std::string_view ClearScreenAndHome = "\x1b[2J\x1b[H";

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

}  // namespace platform::sequences
