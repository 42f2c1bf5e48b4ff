// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/video_bios.hpp"
namespace platform {
namespace { ScreenImage screen{}; }
void VideoInterrupt(Registers&) {}
std::span<std::uint8_t, ScreenBytes> ScreenMemoryAt(std::uint16_t) { return screen; }
std::uint16_t CurrentCursorShape() { return 0x0607; }
}
