// How a line read from a host text file becomes the CP437 text the viewer keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Characters of a line taken at most; the rest of a longer line is skipped.
inline constexpr std::size_t ViewLineMaxChars = 255;
// Bytes read for one line: enough for 255 characters of up to four UTF-8 bytes each.
inline constexpr std::size_t ViewLineMaxBytes = 4 * ViewLineMaxChars;

// A line that is valid UTF-8 is decoded, each character in its CP437 form ("?" when it
// has none); any other line is taken byte for byte. wasCut says the reader stopped at
// ViewLineMaxBytes, so a character split at the cut is left out. At most 255 characters.
std::string ViewLineText(std::string_view raw, bool wasCut);
