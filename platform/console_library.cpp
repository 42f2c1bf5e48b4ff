// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/console_library.hpp"
namespace platform {
// Console calls that ignore their arguments and change nothing, while the queries give fixed
// answers: mode 3, cursor at column 1 and row 1, no key waiting, and Esc (27) from ReadKey without
// any wait.
std::uint8_t TextAttr = 7;
void ConsoleStart() {}
void SetTextMode(int) {}
int CurrentVideoMode() { return 3; }
void BeginFullScreen(std::optional<int>) {}
bool InFullScreen() { return false; }
void SetWindow(int, int, int, int) {}
void ClearWindow() {}
void ClearToEndOfLine() {}
void MoveCursor(int, int) {}
int WhereColumn() { return 1; }
int WhereRow() { return 1; }
void SetForeground(int) {}
void SetBackground(int) {}
void WriteText(std::string_view) {}
void WriteLineBreak() {}
int ReadKey() { return 27; }
bool KeyPressed() { return false; }
void ToneOn(int) {}
void ToneOff() {}
void DelayMs(int) {}
void CheckBreak() {}
}
