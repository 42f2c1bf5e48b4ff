// Host characters on the text screen. Beside its CP437 byte and attribute a cell may hold
// one character of host text (a grapheme cluster, one or two columns wide) that a
// terminal able to show it shows in place of the byte's glyph. The byte stays the
// character's stand-in (its CP437 form, else "?"), so the screen memory reads as it
// always did and a terminal without UTF-8 shows the stand-ins. A two-column character
// holds its cell and the one after it, which is marked as its right half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/console/video_bios.hpp"

namespace platform {

inline constexpr int ScreenCells = ScreenColumns * ScreenRows;

// A registered cluster; 0 is none (the cell shows its CP437 glyph).
using HostCharacter = std::uint32_t;
inline constexpr HostCharacter NoHostCharacter = 0;
// The right half of the two-column character in the cell before.
inline constexpr HostCharacter WideRightHalf = 0xFFFFFFFFU;

// The host characters of the 2000 cells, in the order of the screen image.
using HostPlane = std::array<HostCharacter, ScreenCells>;

// Where a cell (1-based column and row) is in a host plane.
constexpr std::size_t CellIndex(int column, int row) {
    return static_cast<std::size_t>((row - 1) * ScreenColumns + (column - 1));
}

// The number of a cluster (UTF-8, one or two columns). NoHostCharacter for one that
// holds a control character (C0, DEL, C1) or bytes that are not UTF-8, that is longer
// than a cell can hold (MaxClusterBytes), or when the table of clusters is full.
HostCharacter RegisterHostCharacter(std::string_view cluster, int columns);
inline constexpr std::size_t MaxClusterBytes = 32;

// The cluster's UTF-8 bytes and its columns (1 or 2); empty and 1 for no character.
std::string_view HostCharacterText(HostCharacter character);
int HostCharacterColumns(HostCharacter character);
// True for one code point of one column below U+1100 (Latin, Greek, Cyrillic and the
// like): every terminal gives it the one column, so the text after it needs no new
// cursor position.
bool HostCharacterIsPlain(HostCharacter character);
// The most columns a terminal may give the character, whatever its table of widths: its
// own columns for a plain one, else two for each code point that is not a joiner or a
// variation selector. The cells it may cover must be sent again after it.
int HostCharacterReach(HostCharacter character);

// All of the above at once, for the renderer's loop.
struct HostCharacterFacts {
    std::string_view Text;
    int Columns = 1;
    bool Plain = true;
    int Reach = 1;
};
HostCharacterFacts FactsOf(HostCharacter character);

// A plane without host characters (a screen of CP437 text only).
const HostPlane& NoHostCharacters();
// The host characters of the screen memory, beside ScreenMemoryAt.
std::span<const HostCharacter, ScreenCells> HostCharactersOnScreen();

// Clears the host characters of a row between two columns (inclusive) and makes the
// halves of every two-column character cut by them plain cells, which then show their
// stand-ins.
void ClearHostCharacters(HostPlane& plane, int fromColumn, int toColumn, int row);
// Makes every half of a two-column character on a row whose other half is missing a
// plain cell (after rows were moved or copied in part).
void RepairWideCharacters(HostPlane& plane, int row);

}  // namespace platform
