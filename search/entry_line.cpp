// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "search/entry_line.hpp"
std::string DisplayName(std::string_view n) { return std::string(n); }
std::string FormatDate(std::uint32_t) { return {}; }
std::string FormatAttributes(std::uint8_t) { return {}; }
std::string FormatEntryLine(std::string_view, std::int64_t, std::uint32_t, std::uint8_t) { return {}; }
