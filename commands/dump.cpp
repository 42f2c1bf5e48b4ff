// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "commands/dump.hpp"
void DumpList() {}
