// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "browser/frame.hpp"
const std::string_view NoticeLine = "";
void PaintFrame() {}
void HighlightKeys() {}
void WriteCounters() {}
