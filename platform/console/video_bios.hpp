// The video interrupt facade: a register record and the BIOS video functions the
// console support uses (01h, 03h, 06h, 07h, 0Fh, 12h with BL = 10h), plus the text
// screen memory at segment B000h or B800h (both name the same emulated memory).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;  // 4000

using ScreenImage = std::array<std::uint8_t, ScreenBytes>;

// Where a cell (1-based column and row) starts in the screen image: its character byte;
// the attribute byte follows it.
constexpr std::size_t CellOffset(int column, int row) {
    return static_cast<std::size_t>(((row - 1) * ScreenColumns + (column - 1)) * 2);
}

// The general registers, as the BIOS reads and sets them.
struct Registers {
    std::uint8_t AH = 0, AL = 0, BH = 0, BL = 0, CH = 0, CL = 0, DH = 0, DL = 0;

    [[nodiscard]] std::uint16_t CX() const { return static_cast<std::uint16_t>(CH << 8 | CL); }
    void SetCX(std::uint16_t value) {
        CH = static_cast<std::uint8_t>(value >> 8);
        CL = static_cast<std::uint8_t>(value & 0xFF);
    }
};

// Interrupt 10h. 01h set cursor shape (CX), 03h read cursor position (DH row, DL column,
// 0-based) and shape (CX), 06h/07h scroll a rectangle up/down (AL lines, BH attribute,
// CH/CL top/left, DH/DL bottom/right, 0-based; AL 0 blanks it), 0Fh current mode in AL
// (AH columns, BH page), 12h with BL = 10h EGA information (CX changed: EGA present).
void VideoInterrupt(Registers& regs);

// The 4000 bytes of text screen memory (character, attribute; row by row) at segment
// B000h or B800h. Writes through this span show on the terminal at the next refresh.
std::span<std::uint8_t, ScreenBytes> ScreenMemoryAt(std::uint16_t segment);

// Cursor shape as last set through function 01h (high byte start line, low byte end line;
// bit 5 of the start line: hidden).
std::uint16_t CurrentCursorShape();

// Block copies of bytes between the screen memory and a buffer (offset and length are
// kept inside the 4000 bytes). The copy taken in line mode stands for the terminal's
// main screen: copying that same, unchanged image back while in full-screen mode gives
// the main screen back (full-screen mode ends; later output is line output again).
void BlockCopyFromScreen(std::uint16_t segment, std::uint16_t offset, std::uint8_t* destination,
                         std::size_t bytes);
void BlockCopyToScreen(const std::uint8_t* source, std::uint16_t segment, std::uint16_t offset,
                       std::size_t bytes);

}  // namespace platform
