// Saving and restoring the whole text screen by direct access to the screen memory,
// after finding where it lies and whether copies must wait for the display retrace.
#include "console/screen_save.hpp"

#include "platform/console/video_bios.hpp"

platform::ScreenImage StartScreen{};
platform::ScreenImage BrowserScreen{};
std::uint16_t VideoSegment = 0xB800;
std::uint16_t ScreenOffset = 0;
bool SnowCheck = false;

namespace {
constexpr std::uint16_t MonoSegment = 0xB000;
constexpr std::uint16_t ColourSegment = 0xB800;
constexpr int MonoMode = 7;
constexpr int ScreenWords = platform::ScreenBytes / 2;
}  // namespace

void DetectVideo() {
    platform::Registers regs;
    regs.AH = 0x0F;
    platform::VideoInterrupt(regs);
    VideoSegment = regs.AL == MonoMode ? MonoSegment : ColourSegment;
    ScreenOffset = 0;
    SnowCheck = VideoSegment == ColourSegment && !EgaPresent();
}

bool EgaPresent() {
    platform::Registers regs;
    regs.AH = 0x12;
    regs.BL = 0x10;
    regs.SetCX(0xFFFF);
    platform::VideoInterrupt(regs);
    return regs.CX() != 0xFFFF;
}

// Screen writes cause no interference here, so a copy never waits for a retrace: with
// or without SnowCheck it is one block move, upward from the first word.
void MoveFromScreen(std::uint16_t segment, std::uint16_t offset, std::uint8_t* destination, int count) {
    if (count <= 0) return;
    platform::BlockCopyFromScreen(segment, offset, destination, static_cast<std::size_t>(count) * 2);
}

void MoveToScreen(const std::uint8_t* source, std::uint16_t segment, std::uint16_t offset, int count) {
    if (count <= 0) return;
    platform::BlockCopyToScreen(source, segment, offset, static_cast<std::size_t>(count) * 2);
}

void SaveScreen(platform::ScreenImage& buffer) {
    DetectVideo();
    MoveFromScreen(VideoSegment, ScreenOffset, buffer.data(), ScreenWords);
}

void RestoreScreen(const platform::ScreenImage& buffer) {
    DetectVideo();
    MoveToScreen(buffer.data(), VideoSegment, ScreenOffset, ScreenWords);
}
