// Saving and restoring the whole text screen, and finding the screen memory.
#pragma once

#include <cstdint>

#include "platform/console/video_bios.hpp"

extern platform::ScreenImage StartScreen;    // owner: console/screen_save
extern platform::ScreenImage BrowserScreen;  // owner: console/screen_save
extern std::uint16_t VideoSegment;           // owner: console/screen_save
extern std::uint16_t ScreenOffset;           // owner: console/screen_save
extern bool SnowCheck;                       // owner: console/screen_save

void SaveScreen(platform::ScreenImage& buffer);
void RestoreScreen(const platform::ScreenImage& buffer);
void DetectVideo();
bool EgaPresent();
// Copies count 16-bit words from the screen into the buffer, and back.
void MoveFromScreen(std::uint16_t segment, std::uint16_t offset, std::uint8_t* destination, int count);
void MoveToScreen(const std::uint8_t* source, std::uint16_t segment, std::uint16_t offset, int count);
