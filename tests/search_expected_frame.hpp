// The screen frame as it must look, drawn as text art with one role letter per cell,
// for the in-process and the end-to-end frame tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/frame.hpp"
#include "platform/text/cp437.hpp"

namespace expected_frame {

// The colours of the roles in one presentation.
struct Palette {
    // The palettes below are initialised by position, so this order decides which number goes to
    // which role: in Colour, StatusLabels gets the 2 and Values the 15. Since the fields share one
    // type, reordering them would recolour the expected frame without a compile error.
    std::uint8_t Frame, Title, Labels, Heading, Notice, StatusLabels, Values, FunctionsHeading, KeyLines,
        KeyNames;
};
inline constexpr Palette Colour{3, 10, 9, 5, 9, 2, 15, 11, 12, 13};
// With the same attribute for each role, the highlighted and the plain frame come out identical,
// so the case with this palette also checks that the highlight changes nothing.
inline constexpr Palette MonoOption{15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
// KeyNames is 15 against 7 for KeyLines, so here the highlight shows as brightness alone.
inline constexpr Palette MonoOnly{7, 15, 7, 7, 15, 7, 15, 15, 7, 15};

// The character is kept as its CP437 byte, 179 for a vertical line, so that it compares directly
// with what is read from the screen.
struct Cell {
    std::uint8_t Char;
    std::uint8_t Attr;
};
using Grid = std::vector<std::vector<Cell>>;  // [row-1][column-1]

// pattern: the 12 characters of the pattern field; drive: the two of the Drive field;
// freeMemory and freeSpace: the numbers of rows 14 and 12. highlighted: after HighlightKeys.
inline Grid Build(const Palette& p, const std::string& pattern, const std::string& drive,
                  const std::string& freeMemory, const std::string& freeSpace, bool highlighted) {
    // The notice must be 72 columns wide: four columns of art stand before it and four after,
    // which makes 80. The padding in rows 12 and 14 sets limits too: freeSpace may have at most 13
    // characters and freeMemory at most 16, because the padding count is unsigned and would wrap
    // to a huge length.
    const std::string notice(NoticeLine);
    // Art in UTF-8 box characters; the role letters below say the colour of each cell
    // (f frame, t title, l labels, h heading, n notice, s status labels, v values,
    // F the FUNCTIONS heading, k key lines, K key names).
    const std::vector<std::string> art = {
        "┌────────────────────────────[ PX-Velk Version 3.0 ]───────────────────────────┐",
        "│                                                                              │",
        "├───────────────────────────────────────────────────────────────┬──────────────┤",
        "│ Searching Directory:                                          │ Filespec:    │",
        "│                                                               │ " + pattern + " │",
        "├──────────────────────────────────────┬────────────────────────┴──────────────┤",
        "│ Filename        Size     Date   Attr │                                       │",
        "├──────────────────────────────────────┤    Files found: 0                     │",
        "│                                      │    Files take up 0 bytes              │",
        "│                                      │                                       │",
        "│                                      │    Drive " + drive + "                           │",
        "│                                      │    Diskspace free: " + freeSpace + " bytes" +
            std::string(79 - 66 - freeSpace.size(), ' ') + "│",
        "│                                      │                                       │",
        "│                                      │    Free memory: " + freeMemory + " bytes" +
            std::string(79 - 63 - freeMemory.size(), ' ') + "│",
        "│                                      │                                       │",
        "│                                      ├───────────────────────────────────────┤",
        "│                                      │              FUNCTIONS                │",
        "│                                      │     [SPACE] to tag/untag a file       │",
        "│                                      │     [T]ag / [I]nvert / [U]ntag all    │",
        "│                                      │     [S]ort  [D]ump to disk            │",
        "│                                      │     [V]iew file under cursor          │",
        "│                                      │     [ENTER] to perform DOS command    │",
        "└┬─────────────────────────────────────┴──────────────────────────────────────┬┘",
        " │  " + notice + "  │ ",
        " └────────────────────────────────────────────────────────────────────────────┘ ",
    };
    // Row and Column count from 1, as on the screen. Cells outside the spans keep the frame
    // colour, so the border lines need no entries.
    struct Span {
        int Row, Column, Length;
        char Role;
    };
    // What follows these figures moves with their width. A freeSpace of 5 digits covers columns 61
    // to 65, its blank 66 and "bytes" 67 to 71. That blank has the frame colour in row 12, while
    // in row 14 it belongs to the label, hence the length of 6 there.
    const int memoryDigits = static_cast<int>(freeMemory.size());
    const int spaceDigits = static_cast<int>(freeSpace.size());
    std::vector<Span> spans = {
        {1, 32, 19, 't'},
        {4, 3, 20, 'l'},
        {4, 67, 9, 'l'},
        {5, 67, 12, 'v'},
        {7, 2, 37, 'h'},
        {8, 45, 12, 's'},
        {8, 58, 1, 'v'},
        {9, 45, 14, 's'},
        {9, 59, 1, 'v'},
        {9, 60, 6, 's'},
        {11, 45, 6, 's'},
        {11, 51, 2, 'v'},
        {12, 45, 16, 's'},
        {12, 61, spaceDigits, 'v'},
        {12, 61 + spaceDigits, 1, 'f'},
        {12, 62 + spaceDigits, 5, 's'},
        {14, 45, 13, 's'},
        {14, 58, memoryDigits, 'v'},
        {14, 58 + memoryDigits, 6, 's'},
        {17, 41, 23, 'F'},
        {18, 41, 32, 'k'},
        {19, 41, 35, 'k'},
        {20, 41, 27, 'k'},
        {21, 41, 29, 'k'},
        {22, 41, 35, 'k'},
        {24, 5, 72, 'n'},
    };
    // These must come after the 'k' spans they lie on, because the last span written to a cell
    // wins. Only the key itself changes: in row 18 SPACE is columns 47 to 51, and its brackets at
    // 46 and 52 keep the colour of the line.
    if (highlighted) {
        const std::vector<Span> keys = {{18, 47, 5, 'K'}, {19, 47, 1, 'K'}, {19, 55, 1, 'K'},
                                        {19, 66, 1, 'K'}, {20, 47, 1, 'K'}, {20, 55, 1, 'K'},
                                        {21, 47, 1, 'K'}, {22, 47, 5, 'K'}};
        spans.insert(spans.end(), keys.begin(), keys.end());
    }
    auto colourOf = [&p](char role) -> std::uint8_t {
        switch (role) {
            case 't':
                return p.Title;
            case 'l':
                return p.Labels;
            case 'h':
                return p.Heading;
            case 'n':
                return p.Notice;
            case 's':
                return p.StatusLabels;
            case 'v':
                return p.Values;
            case 'F':
                return p.FunctionsHeading;
            case 'k':
                return p.KeyLines;
            case 'K':
                return p.KeyNames;
            default:
                return p.Frame;
        }
    };

    // Starting from blanks in the frame colour gives each cell a defined value, even where a row
    // of art were shorter than 80 columns.
    Grid grid(25, std::vector<Cell>(80, Cell{' ', p.Frame}));
    for (int row = 0; row < 25; ++row) {
        // A box character takes three bytes in UTF-8 but one in CP437, so a byte index equals a
        // column only after this conversion.
        const std::string cp437 = platform::Utf8ToCp437(art[static_cast<std::size_t>(row)]);
        for (std::size_t column = 0; column < 80 && column < cp437.size(); ++column) {
            grid[static_cast<std::size_t>(row)][column].Char = static_cast<std::uint8_t>(cp437[column]);
        }
    }
    for (const Span& s : spans) {
        for (int i = 0; i < s.Length; ++i) {
            // The title span {1, 32, 19} becomes grid[0][31] to grid[0][49]. Nothing checks the
            // bounds here, so a span must end by column 80.
            grid[static_cast<std::size_t>(s.Row - 1)][static_cast<std::size_t>(s.Column - 1 + i)].Attr =
                colourOf(s.Role);
        }
    }
    return grid;
}

}  // namespace expected_frame
