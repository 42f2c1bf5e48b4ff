// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "viewer/viewer.hpp"
int ViewFile(std::string_view, std::string_view) { return 2; }
