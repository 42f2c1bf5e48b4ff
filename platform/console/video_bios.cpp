// The video interrupt facade over the emulated text screen: cursor shape, scrolling of
// a rectangle, mode query, EGA query, and block copies to and from screen memory.
#include "platform/console/video_bios.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/console/console_state.hpp"

namespace platform {

namespace console_detail {

ScreenImage Screen{};

void BlankScreen() {
    for (std::size_t i = 0; i < Screen.size(); i += 2) {
        Screen[i] = ' ';
        Screen[i + 1] = 0x07;
    }
}

namespace {
// The copy taken in line mode: where it went and what it held.
const std::uint8_t* mainScreenBuffer = nullptr;
std::size_t mainScreenOffset = 0;
std::vector<std::uint8_t> mainScreenImage;

bool IsMainScreenImage(const std::uint8_t* source, std::size_t offset, std::size_t bytes) {
    return source != nullptr && source == mainScreenBuffer && offset == mainScreenOffset &&
           bytes == mainScreenImage.size() && std::memcmp(source, mainScreenImage.data(), bytes) == 0;
}

void RecordMainScreenImage(const std::uint8_t* destination, std::size_t offset, std::size_t bytes) {
    mainScreenBuffer = destination;
    mainScreenOffset = offset;
    mainScreenImage.assign(destination, destination + bytes);
}

}  // namespace

void ResetScreenCopies() {
    mainScreenBuffer = nullptr;
    mainScreenOffset = 0;
    mainScreenImage.clear();
}

}  // namespace console_detail

using namespace console_detail;

namespace {

constexpr std::uint8_t BiosBlank = ' ';

void ScrollRectangle(const Registers& regs, bool down) {
    const int left = regs.CL;
    const int top = regs.CH;
    const int right = std::min<int>(regs.DL, ScreenColumns - 1);
    const int bottom = std::min<int>(regs.DH, ScreenRows - 1);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    const int lines = (regs.AL == 0 || regs.AL > height) ? height : regs.AL;
    // The registers count rows and columns from 0.
    const auto cell = [](int row, int column) { return CellOffset(column + 1, row + 1); };
    const auto rowBytes = static_cast<std::size_t>((right - left + 1) * 2);
    if (!down) {
        for (int row = top; row + lines <= bottom; ++row)
            std::memmove(&Screen[cell(row, left)], &Screen[cell(row + lines, left)], rowBytes);
    } else {
        for (int row = bottom; row - lines >= top; --row)
            std::memmove(&Screen[cell(row, left)], &Screen[cell(row - lines, left)], rowBytes);
    }
    const int firstBlank = down ? top : bottom - lines + 1;
    for (int row = firstBlank; row < firstBlank + lines; ++row) {
        for (int column = left; column <= right; ++column) {
            Screen[cell(row, column)] = BiosBlank;
            Screen[cell(row, column) + 1] = regs.BH;
        }
    }
}

std::size_t ClampedLength(std::uint16_t offset, std::size_t bytes) {
    if (offset >= ScreenBytes) return 0;
    return std::min<std::size_t>(bytes, ScreenBytes - offset);
}

}  // namespace

void VideoInterrupt(Registers& regs) {
    switch (regs.AH) {
        case 0x01:
            Console.CursorShape = regs.CX();
            ScreenChanged();
            break;
        case 0x03:
            regs.DH = static_cast<std::uint8_t>(Console.CursorRow - 1);
            regs.DL = static_cast<std::uint8_t>(Console.CursorColumn - 1);
            regs.SetCX(Console.CursorShape);
            break;
        case 0x06:
        case 0x07:
            ScrollRectangle(regs, regs.AH == 0x07);
            ScreenChanged();
            break;
        case 0x0F:
            regs.AL = static_cast<std::uint8_t>(Console.VideoMode);
            regs.AH = ScreenColumns;
            regs.BH = 0;
            break;
        case 0x12:
            if (regs.BL == 0x10) {
                // An EGA or later adapter with colour monitor and 256 KB.
                regs.BH = 0;
                regs.BL = 3;
                regs.SetCX(0x0009);
            }
            break;
        default:
            break;
    }
}

std::span<std::uint8_t, ScreenBytes> ScreenMemoryAt(std::uint16_t /*segment*/) { return Screen; }

std::uint16_t CurrentCursorShape() { return Console.CursorShape; }

void BlockCopyFromScreen(std::uint16_t /*segment*/, std::uint16_t offset, std::uint8_t* destination,
                         std::size_t bytes) {
    const std::size_t length = ClampedLength(offset, bytes);
    if (destination == nullptr || length == 0) return;
    std::memmove(destination, &Screen[offset], length);
    if (!Console.FullScreen) RecordMainScreenImage(destination, offset, length);
}

void BlockCopyToScreen(const std::uint8_t* source, std::uint16_t /*segment*/, std::uint16_t offset,
                       std::size_t bytes) {
    const std::size_t length = ClampedLength(offset, bytes);
    if (source == nullptr || length == 0) return;
    const bool givesBackMainScreen = Console.FullScreen && IsMainScreenImage(source, offset, length);
    std::memmove(&Screen[offset], source, length);
    if (givesBackMainScreen) {
        GiveBackMainScreen();
    } else {
        ScreenChanged();
    }
}

}  // namespace platform
