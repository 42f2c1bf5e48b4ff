// How a line read from a host text file becomes the host text the viewer keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Characters of a line taken at most; the rest of a longer line is skipped.
inline constexpr std::size_t ViewLineMaxChars = 255;
// Bytes read for one line: enough for 255 characters of up to four UTF-8 bytes each.
inline constexpr std::size_t ViewLineMaxBytes = 4 * ViewLineMaxChars;

// Columns of a line the viewer keeps (it shows 79 of them).
inline constexpr int ViewLineColumns = 80;

// The first 80 columns of a line, as host text (UTF-8): a line that is valid UTF-8 as it
// is, counted in the screen's characters, controls one column each (the viewer shows
// them as their CP437 glyphs); any other line is taken byte for byte as CP437, each byte
// one column. wasCut says the reader stopped at ViewLineMaxBytes, so a character split
// at the cut is left out.
std::string ViewLineText(std::string_view raw, bool wasCut);
