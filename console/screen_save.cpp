// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "console/screen_save.hpp"
platform::ScreenImage StartScreen{};
platform::ScreenImage BrowserScreen{};
std::uint16_t VideoSegment = 0xB800;
std::uint16_t ScreenOffset = 0;
bool SnowCheck = false;
void SaveScreen(platform::ScreenImage&) {}
void RestoreScreen(const platform::ScreenImage&) {}
void DetectVideo() {}
bool EgaPresent() { return true; }
void MoveFromScreen(std::uint16_t, std::uint16_t, std::uint8_t*, int) {}
void MoveToScreen(const std::uint8_t*, std::uint16_t, std::uint16_t, int) {}
