// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "search/sort.hpp"
void SortList() {}
