// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "console/line_editor.hpp"
std::string EditLine(std::string_view, int, int, int, bool& e, bool) { e = true; return {}; }
