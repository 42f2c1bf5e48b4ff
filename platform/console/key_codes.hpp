// The PC key codes ReadKey delivers: the character codes the program acts on, and the
// scan codes that follow a 0 for an extended key. Every reader of keys (and the key
// decoder that produces them) takes its codes from here.
#pragma once

#include <cstdint>

namespace platform {

// Extended-key scan codes.
namespace scan {
inline constexpr std::uint8_t F1 = 59, F10 = 68, F11 = 133, F12 = 134;
inline constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77;
inline constexpr std::uint8_t End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
inline constexpr std::uint8_t CtrlAt = 3;  // Ctrl-@ (Ctrl-Space): byte 0 from the terminal
}  // namespace scan

// Character codes of the keys the program gives a meaning of its own.
namespace key {
inline constexpr std::uint8_t Bell = 7, Backspace = 8, LineFeed = 10, Enter = 13, Esc = 27, Space = 32;
}  // namespace key

}  // namespace platform
