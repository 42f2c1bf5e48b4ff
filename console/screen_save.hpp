// Saving and restoring the whole text screen, and finding the screen memory.
#pragma once

#include <cstdint>

#include "platform/console/video_bios.hpp"

// The screen as the program found it: saved by start-up, put back by the exit procedure.
extern platform::ScreenImage StartScreen;  // owner: console/screen_save; filled by shell/startup
// The browser's screen while a command or the viewer covers it: saved and restored by
// browser/browse, commands/dos_command and commands/dump, one use at a time.
extern platform::ScreenImage BrowserScreen;  // owner: console/screen_save
// Where the screen memory is, as DetectVideo found it (before each save and restore).
extern std::uint16_t VideoSegment;  // owner: console/screen_save; written here only
extern std::uint16_t ScreenOffset;  // owner: console/screen_save; written here only
extern bool SnowCheck;              // owner: console/screen_save; written here only

void SaveScreen(platform::ScreenImage& buffer);
void RestoreScreen(const platform::ScreenImage& buffer);
void DetectVideo();
bool EgaPresent();
// Copies count 16-bit words from the screen into the buffer, and back.
void MoveFromScreen(std::uint16_t segment, std::uint16_t offset, std::uint8_t* destination, int count);
void MoveToScreen(const std::uint8_t* source, std::uint16_t segment, std::uint16_t offset, int count);
