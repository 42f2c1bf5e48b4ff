// State shared inside the platform by the console library, the video interrupt and the
// screen copies: the emulated screen, the video mode, the cursor and the window.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/console/host_characters.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform::console_detail {

struct ConsoleState {
    int VideoMode = 3;
    std::uint16_t CursorShape = 0x0607;
    // Full-screen cursor and window, absolute 1-based screen coordinates.
    int CursorColumn = 1;
    int CursorRow = 1;
    int WindowLeft = 1;
    int WindowTop = 1;
    int WindowRight = ScreenColumns;
    int WindowBottom = ScreenRows;
    bool FullScreen = false;
    // The second half of an extended key, given at the next ReadKey.
    std::optional<std::uint8_t> PendingScan;
    // A key that KeyPressed took from the terminal and ReadKey has not yet given.
    std::optional<PcKey> LookaheadKey;
    // The character beyond ASCII of the key ReadKey gave last (0: none), for KeyCodePoint.
    char32_t LastKeyCodePoint = 0;
};

extern ConsoleState Console;  // owner: console library
extern ScreenImage Screen;    // owner: video interrupt (the text screen memory)
extern HostPlane ScreenHost;  // owner: video interrupt (the host characters of its cells)

// Fills the screen memory with blanks in attribute 7.
void BlankScreen();
// Shows the screen memory on the terminal when in full-screen mode. Not urgent: the
// terminal may hold the update back to limit how often it writes.
void ScreenChanged();
// Back from full-screen mode to line mode: the terminal shows its main screen again.
void GiveBackMainScreen();
// Resets the state of the screen copies (the image that stands for the main screen).
void ResetScreenCopies();

}  // namespace platform::console_detail
