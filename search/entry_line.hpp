// The fixed-column display line of a found file: name, size, date, attributes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The name column as host text: a name of at most 12 columns as it is, a longer one
// shortened by columns with "~" before its extension mark (the last dot and at most
// three characters). Clusters composed; characters that could hide or reorder text,
// control characters and bytes that are not UTF-8 as "?". At most 12 columns.
std::string DisplayName(std::string_view hostName);
std::string FormatDate(std::uint32_t dateTime);
std::string FormatAttributes(std::uint8_t attributes);
// The line for the presentation in force (38 columns in colour, 37 in monochrome), in
// CP437: the name by the stand-ins of its cells (one byte a column, "?" for a character
// CP437 lacks), so every field keeps its columns.
std::string FormatEntryLine(std::string_view hostName, std::int64_t size, std::uint32_t dateTime,
                            std::uint8_t attributes);

// The longest line, and the same line written into a buffer (no allocation, for the walk,
// which formats one for every match): its length.
inline constexpr std::size_t EntryLineColumns = 38;
using EntryLineBuffer = std::array<char, EntryLineColumns>;
std::size_t FormatEntryLine(EntryLineBuffer& line, std::string_view hostName, std::int64_t size,
                            std::uint32_t dateTime, std::uint8_t attributes);

// The same line without its date, for a name of printable ASCII (0 for any other name,
// which only FormatEntryLine formats), in monochrome's columns or colour's: its length;
// dateAt is where the date's columns begin (past the length when the line cuts them off).
// Reads nothing of the program's state, so the read-ahead's workers prepare lines with it.
std::size_t PrepareEntryLine(EntryLineBuffer& line, bool mono, std::string_view hostName, std::int64_t size,
                             std::uint8_t attributes, std::size_t& dateAt);
// Writes the date into a prepared line: then it is FormatEntryLine's line.
void CompleteEntryLine(EntryLineBuffer& line, std::size_t length, std::size_t dateAt, std::uint32_t dateTime);
