// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "console/cursor.hpp"
std::uint16_t SavedCursorShape = 0;
void SetBlockCursor() {}
void SetUnderlineCursor() {}
void HideCursor() {}
void SaveCursor() {}
void RestoreCursor() {}
void ScrollRegion(int, int, int, int, int, std::uint8_t, bool) {}
