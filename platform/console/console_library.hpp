// The text console library: the 80x25 screen, the current attribute, the window, keys, tone.
//
// Two modes. In line mode (from start until BeginFullScreen) output goes to the real
// terminal as ordinary lines at its cursor, in real terminal coordinates. In full-screen
// mode output goes into the emulated screen memory, which the terminal backend renders.
// Every output and every key read checks for Ctrl-Break (Halt with code 255).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The current text attribute: foreground bits 0-3, background bits 4-6, blink bit 7.
extern std::uint8_t TextAttr;  // owner: console library

// Start-up rule: normal attribute 7 (a terminal cannot report the cell under its
// cursor), the mode in force is 3 (or 7 on a terminal without colours), break check on.
void ConsoleStart();

// Sets text mode 3 or 7: clears the screen and makes the cursor visible.
void SetTextMode(int mode);
int CurrentVideoMode();

// Enters full-screen mode. With a mode, sets that video mode; without one, keeps the
// mode in force. Ends the program (message on standard error, exit code 1) when
// standard input or output is not a terminal.
void BeginFullScreen(std::optional<int> mode);
bool InFullScreen();
// Shows the screen now, past the pacing of the terminal: work that shows nothing for a
// while follows, and what was just drawn must not wait for it.
void PresentScreenNow();

// Window in 1-based screen coordinates, inclusive.
void SetWindow(int left, int top, int right, int bottom);
void ClearWindow();       // blanks in the current attribute, cursor to the window's top left
void ClearToEndOfLine();  // from the cursor to the window's right edge

// Cursor position relative to the window; a position outside the window is ignored.
void MoveCursor(int column, int row);
int WhereColumn();
int WhereRow();

// A colour above 15 sets the blink bit and the low four bits.
void SetForeground(int colour);
void SetBackground(int colour);

// Writes CP437 bytes at the cursor in the current attribute with wrap and scroll inside
// the window. Bytes 7 (bell), 8 (backspace), 10 (line feed) and 13 (carriage return)
// are controls; every other byte is a glyph.
void WriteText(std::string_view text);
void WriteLineBreak();  // carriage return and line feed
inline void WriteLine(std::string_view text) {
    WriteText(text);
    WriteLineBreak();
}

// The closing line written when a break cannot be answered (the program is blocked where
// no signal reaches it): the terminal gives itself back, writes it below the start row
// and the program ends with exit code 255.
void SetUnansweredBreakLine(std::string_view cp437);

// Reads one key, waiting for it: an ordinary key gives its character code, an
// extended key gives 0 and, at the next call, its scan code.
int ReadKey();
bool KeyPressed();

void ToneOn(int hertz);
void ToneOff();
void DelayMs(int milliseconds);

// Ends the program as Ctrl-Break does when a break is pending. Called by every output
// and key read; cheap enough for the hot path.
void CheckBreak();

// After a child process ran in full-screen mode: the child wrote on the real screen, so
// the cursor follows the terminal's (its output is where the next text goes).
void ConsoleAfterChild();

// Puts every console state back as at program start (line mode, mode 3, the whole
// screen as window, attribute 7, blank screen memory, no pending keys).
void ConsoleReset();

}  // namespace platform
