// Cursor shape (block, underline, hidden, saved and restored) and the scrolling of a
// screen rectangle, both through the BIOS video interrupt.
#include "console/cursor.hpp"

#include "platform/console/video_bios.hpp"

// Each call fills a register block for one video interrupt; the saved shape has a single slot, so
// a second SaveCursor overwrites the first.
std::uint16_t SavedCursorShape = 0;

namespace {

constexpr std::uint16_t BlockShape = 0x0007;
constexpr std::uint16_t UnderlineShape = 0x0607;
// Bit 5 of the high byte turns the cursor off.
constexpr std::uint16_t HiddenShape = 0x2020;

void SetCursorShape(std::uint16_t shape) {
    platform::Registers regs;
    regs.AH = 0x01;
    regs.SetCX(shape);
    platform::VideoInterrupt(regs);
}

}  // namespace

void SetBlockCursor() { SetCursorShape(BlockShape); }
void SetUnderlineCursor() { SetCursorShape(UnderlineShape); }
void HideCursor() { SetCursorShape(HiddenShape); }

void SaveCursor() {
    platform::Registers regs;
    regs.AH = 0x03;
    regs.BH = 0;
    platform::VideoInterrupt(regs);
    SavedCursorShape = regs.CX();
}

void RestoreCursor() { SetCursorShape(SavedCursorShape); }

// The edges are zero-based and inclusive; attr colours the rows blanked, and a lines value of 0
// blanks the whole rectangle.
void ScrollRegion(int left, int top, int right, int bottom, int lines, std::uint8_t attr, bool down) {
    platform::Registers regs;
    regs.AH = down ? 0x07 : 0x06;
    regs.AL = static_cast<std::uint8_t>(lines);
    regs.BH = attr;
    regs.CH = static_cast<std::uint8_t>(top);
    regs.CL = static_cast<std::uint8_t>(left);
    regs.DH = static_cast<std::uint8_t>(bottom);
    regs.DL = static_cast<std::uint8_t>(right);
    platform::VideoInterrupt(regs);
}
