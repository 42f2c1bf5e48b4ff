// Turns the emulated 80x25 text screen into the bytes that make a terminal show it:
// CP437 glyphs as Unicode (or ASCII stand-ins), PC attributes as SGR colours (mode 3)
// or as the monochrome adapter shows them (mode 7), the cursor's place and shape. Only
// the cells that differ from what the terminal already shows are sent. No input or
// output of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/console/host_characters.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

struct RenderCapabilities {
    bool Utf8 = true;        // glyphs as Unicode; else ASCII stand-ins
    bool TrueColor = false;  // the exact CGA palette as 24-bit colours; else the 16 ANSI colours
};

// The graphic rendition a terminal is in: what SGR last set.
struct Rendition {
    int Foreground = -1;  // PC colour 0-15; -1 the terminal's default
    int Background = -1;  // PC colour 0-7; -1 the terminal's default
    bool Bold = false, Underline = false, Reverse = false, Blink = false;
    bool operator==(const Rendition&) const = default;
};

// How the terminal shows a PC attribute in a video mode. In line mode the normal
// attribute (7 on 0) is the terminal's own default colours.
Rendition RenditionFor(std::uint8_t attribute, int videoMode, bool lineMode);
// True when the monochrome adapter shows no glyph for the attribute (black on black).
bool InvisibleInMono(std::uint8_t attribute);

// Appends the SGR sequence that takes the terminal from `from` to `to` (nothing when equal).
void AppendRenditionChange(std::string& out, const Rendition& from, const Rendition& to,
                           const RenderCapabilities& caps);
// Appends the bytes of one CP437 glyph.
void AppendGlyph(std::string& out, std::uint8_t cp437, const RenderCapabilities& caps);

// What the terminal shows, as far as the renderer knows.
inline constexpr int ColumnNotKnown = -1;

struct TerminalPicture {
    ScreenImage Cells{};
    HostPlane Host{};  // the host characters shown in place of the cells' glyphs
    int VideoMode = 3;
    bool CellsKnown = false;  // false: the next render sends every cell
    bool ClearFirst = true;   // with a full render, clear the whole terminal first
    Rendition Current{};
    bool RenditionKnown = false;
    int CursorColumn = 0, CursorRow = 0;  // where the terminal's cursor is; 0: not known
    // On CursorRow, at a column that depends on the terminal's widths.
    int ShownShape = -1;  // cursor look last sent: 0 hidden, 1 block, 2 underline; -1 not known
    // Rows the terminal may show otherwise than Cells says: the next render sends all
    // their cells.
    std::array<bool, ScreenRows> RowStale{};

    // What the terminal may tell the renderer about the real screen.
    // It no longer matches: the next render clears it and sends every cell.
    void ForgetPicture();
    // Something else wrote to it: the rendition, the cursor's place and its look are not known.
    void ForgetCursor();
    // Rows firstRow to the last may show something else: the next render sends them whole.
    void MarkRowsStale(int firstRow);
};

// The cursor look for a BIOS cursor shape: 0 hidden, 1 block, 2 underline.
int CursorLook(std::uint16_t shape);

// The bytes that make the terminal show screen in videoMode with the cursor; updates
// picture to what the terminal then shows. With UTF-8 a cell's host character shows in
// place of its glyph. A terminal may give a character other columns than the screen
// does (its table of widths is older or newer): after every host character that is not
// plain (HostCharacterIsPlain) the cells it may cover (HostCharacterReach) are sent
// again with the cursor placed anew, and such a character is sent only where all of
// them are on its row (else its stand-in), so nothing after it can move or wrap; the
// cell of a two-column one's right half is blanked before it where the terminal may show
// something else there, which a terminal that gives it one column would leave standing.
std::string RenderScreen(TerminalPicture& picture, std::span<const std::uint8_t, ScreenBytes> screen,
                         std::span<const HostCharacter, ScreenCells> host, int videoMode,
                         const CursorState& cursor, const RenderCapabilities& caps);
// A screen of CP437 text only.
std::string RenderScreen(TerminalPicture& picture, std::span<const std::uint8_t, ScreenBytes> screen,
                         int videoMode, const CursorState& cursor, const RenderCapabilities& caps);

}  // namespace platform
