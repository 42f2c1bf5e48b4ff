// Host text as the text screen shows it: one screen character per grapheme cluster, one
// or two columns wide, each with the CP437 byte its cells hold (its CP437 form, else
// "?"). Layout by columns (cutting and padding fields) counts these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How host text shows its control characters (0-31 and 127): as "?" (names, folders,
// typed text), or as their CP437 glyphs (the lines of a viewed file). Characters that
// could hide or reorder text, and bytes that are not UTF-8, are "?" either way.
enum class HostControls { AsUnknown, AsGlyphs };

struct ScreenCharacter {
    std::uint8_t StandIn = '?';  // the CP437 byte of each of its cells
    std::uint8_t Columns = 1;    // 1 or 2
    // The cluster (UTF-8) the cells show on a terminal that can; empty when the CP437
    // glyph of StandIn is the character itself.
    std::string Cluster;
};

// The screen characters of host text, in order.
std::vector<ScreenCharacter> ScreenCharactersOf(std::string_view text,
                                                HostControls controls = HostControls::AsUnknown);
// (A control takes one column as "?" and as its glyph alike: ColumnsOf and CutToColumns
// of the text layer count host text for either form.)
// The CP437 bytes the cells of host text hold, one per column (a two-column character
// gives two). The same columns as the text on the screen, for fixed-column lines.
std::string ScreenStandIns(std::string_view text, HostControls controls = HostControls::AsUnknown);

}  // namespace platform
