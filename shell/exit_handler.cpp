// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "shell/exit_handler.hpp"
void ExitHandler() {}
int HeapErrorHandler(std::uint16_t) { return 1; }
