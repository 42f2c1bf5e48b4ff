// Cursor shape and scrolling of a screen rectangle through the video interrupt.
#pragma once

#include <cstdint>

extern std::uint16_t SavedCursorShape;  // owner: console/cursor; written here only, kept for the whole run

void SetBlockCursor();
void SetUnderlineCursor();
void HideCursor();
void SaveCursor();
void RestoreCursor();
// Rectangle in 0-based coordinates, inclusive; Lines 0 blanks it.
void ScrollRegion(int left, int top, int right, int bottom, int lines, std::uint8_t attr, bool down);
