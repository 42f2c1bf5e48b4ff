// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "commands/tag_refresh.hpp"
void RefreshTagList() {}
