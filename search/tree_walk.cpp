// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "search/tree_walk.hpp"
void SearchDirectory(const std::string&) {}
void WalkTree(const std::string&) {}
