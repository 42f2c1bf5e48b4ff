// The fixed-column display line of a found file: name, size, date, attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The name column: a name of at most 12 characters as it is, a longer one shortened with
// "~" before its extension mark; in CP437 ("?" for a character without a CP437 form).
std::string DisplayName(std::string_view hostName);
// The same form in host text, counted in columns: as the host spells the name (UTF-8,
// "?" for what the screen shows as the stand-in), at most 12 columns; a longer name is cut
// between characters, a wide one that would pass the 12th column left out.
std::string DisplayHostName(std::string_view hostName);
std::string FormatDate(std::uint32_t dateTime);
std::string FormatAttributes(std::uint8_t attributes);
// The line for the presentation in force (38 characters in colour, 37 in monochrome).
std::string FormatEntryLine(std::string_view hostName, std::int64_t size, std::uint32_t dateTime,
                            std::uint8_t attributes);
