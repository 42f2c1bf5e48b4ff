// The exit procedure and the heap-error hook.
#pragma once

#include <cstdint>

void ExitHandler();
// Makes ExitHandler the exit procedure (the one before kept in SavedExitProc), and gives
// the console its closing line for a break, should the program be blocked where it
// cannot reach ExitHandler itself.
void InstallExitHandler();
int HeapErrorHandler(std::uint16_t size);
