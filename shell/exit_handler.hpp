// The exit procedure and the heap-error hook.
#pragma once

#include <cstdint>

void ExitHandler();
int HeapErrorHandler(std::uint16_t size);
