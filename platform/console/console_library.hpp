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

#include "platform/text/screen_text.hpp"

namespace platform {

// The current text attribute: foreground bits 0-3, background bits 4-6, blink bit 7.
extern std::uint8_t TextAttr;  // owner: console library

// Start-up rule: normal attribute 7 (a terminal cannot report the cell under its
// cursor), the mode in force is 3 (or 7 on a terminal without colours), break check on.
void ConsoleStart();

// Sets text mode 3 or 7: clears the screen and makes the cursor visible.
void SetTextMode(int mode);
int CurrentVideoMode();

// Ends the program at once (one line on standard error, exit code 1) when full-screen
// mode cannot be had: standard input or output is not a terminal, or TERM names one
// that cannot place the cursor. Called before anything is written to the terminal.
void RefuseFullScreenWhereImpossible();
// Enters full-screen mode. With a mode, sets that video mode; without one, keeps the
// mode in force. Ends the program as RefuseFullScreenWhereImpossible does when the
// terminal does not enter it.
void BeginFullScreen(std::optional<int> mode);
// The host's convention NO_COLOR (set and not empty): the user asks for no colours.
bool NoColourAsked();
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
// After a stop, the row the cursor was on when the program took the terminal back (the
// shell's output of meanwhile lies above it); none before any stop.
std::optional<int> RowTakenBackAfterStop();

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

// Host text (UTF-8; each byte that is not UTF-8 shows as "?"), written at the cursor in
// the current attribute as its clusters, each one or two columns wide: the cells keep
// the CP437 stand-ins and show the clusters on a terminal that can. Characters that
// could hide or reorder text show as "?", controls as controls says; nothing of it acts
// as a control. In line mode the stand-ins are written.
// WriteHostText wraps and scrolls like WriteText; a two-column character that does not
// fit the row's last column goes to the next row and leaves that column blank.
void WriteHostText(std::string_view text, HostControls controls = HostControls::AsUnknown);
// WriteHostField writes a field of exactly `columns` columns: the text cut by columns
// and padded with blanks. A two-column character that would straddle the field's last
// column is left out and its column blanked; nothing is written past the field or the
// window's right edge, nothing wraps or scrolls. The cursor ends after the field (on the
// window's last column when the field reaches it).
void WriteHostField(std::string_view text, int columns, HostControls controls = HostControls::AsUnknown);

// The closing line written when a break cannot be answered (the program is blocked where
// no signal reaches it): the terminal gives itself back, writes it below the start row
// and the program ends with exit code 255.
void SetUnansweredBreakLine(std::string_view cp437);

// Reads one key, waiting for it: an ordinary key gives its character code, an
// extended key gives 0 and, at the next call, its scan code.
int ReadKey();
bool KeyPressed();
// Without waiting: true when the next key waiting is Esc, which is then taken; any other
// key stays waiting for ReadKey.
bool EscapeWaiting();
// The character beyond ASCII that the key ReadKey gave last was typed as, 0 for any other
// key. A character without a CP437 form comes as the extended key 0, 0: the prompts take
// it from here, everything else ignores it.
char32_t KeyCodePoint();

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
