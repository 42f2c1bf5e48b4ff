// The renderer, checked by a real terminal emulator: its output fed into libvterm must
// show the emulated screen's characters, colours and cursor, after full and incremental
// renders, in both video modes.
#include "platform/terminal/renderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "platform/text/cp437.hpp"
#include "support/vterm_screen.hpp"

using namespace platform;

namespace {

// Row comes before column here, while CellOffset takes the column first; both count from 1. A cell
// is two bytes, the character and then its attribute.
void SetCell(ScreenImage& screen, int row, int column, std::uint8_t c, std::uint8_t attribute) {
    const std::size_t index = CellOffset(column, row);
    screen[index] = c;
    screen[index + 1] = attribute;
}

// Every glyph in every attribute: cell i holds byte i % 256 in attribute (i * 7) % 256.
ScreenImage AllGlyphsAndAttributes() {
    ScreenImage screen{};
    // The 2000 cells are 25 rows of 80. Cell 300 lands in row 4, column 61, with character 44 and
    // attribute 2100 % 256 = 52. As 7 is odd, any 256 cells in a row hold each character once and
    // each attribute once.
    for (int i = 0; i < 2000; ++i)
        SetCell(screen, i / 80 + 1, i % 80 + 1, static_cast<std::uint8_t>(i % 256),
                static_cast<std::uint8_t>((i * 7) % 256));
    return screen;
}

// Column first, then row, then the shape word. The emulator tests compare with the literal 10 and
// 5, so a change here must be made there too.
const CursorState Underline{10, 5, 0x0607};

}  // namespace

#ifdef VELK_HAVE_VTERM

namespace {

std::uint8_t CharOf(const ScreenImage& s, int row, int column) { return s[CellOffset(column, row)]; }
std::uint8_t AttrOf(const ScreenImage& s, int row, int column) { return s[CellOffset(column, row) + 1]; }

// Attributes keep blue in bit 0 and red in bit 2, ANSI numbers the other way round. So 1 becomes
// 4, 3 becomes 6 and back, while 0, 2, 5 and 7 stay as they are.
constexpr std::array<int, 8> AnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};
// Red, green and blue, a byte each, indexed by the attribute's colour without going through
// AnsiOf. Entry 6 breaks the pattern: its green is 0x55, not 0xAA, which makes it brown.
constexpr std::array<int, 16> Cga = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                     0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                     0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The cell as the emulator should show it.
EmulatedCell Expected(std::uint8_t c, std::uint8_t attribute, int mode, bool trueColor) {
    // Fields not set below keep EmulatedCell's defaults and are still compared, so a rendition
    // nobody asked for counts as a fault.
    EmulatedCell cell;
    // Bit 7 means blinking in both modes, which leaves three bits for the background: 0x9E is
    // colour 14 on colour 1, blinking.
    cell.Blink = (attribute & 0x80) != 0;
    if (mode == 7) {
        const int fg = attribute & 7, bg = (attribute >> 4) & 7;
        cell.Bold = (attribute & 8) != 0;
        // In mode 7 the colour bits choose a rendition: 0x70 is reverse, 0x01 underlined, 0x07
        // plain.
        cell.Reverse = bg == 7 && fg == 0;
        cell.Underline = fg == 1 && !cell.Reverse;
        // The mask drops blink and intensity, so 0x00, 0x08, 0x80 and 0x88 all hide their
        // character behind a blank.
        cell.Glyph = (attribute & 0x77) == 0 ? U' ' : Cp437ToUnicode(c);
        return cell;
    }
    const int fg = attribute & 15, bg = (attribute >> 4) & 7;
    cell.Glyph = Cp437ToUnicode(c);
    if (trueColor) {
        // The bit above the 24 colour bits keeps a direct colour apart from a palette number:
        // true-colour black is 0x1000000, palette black is 0.
        cell.Foreground = 0x1000000 | Cga[static_cast<std::size_t>(fg)];
        cell.Background = 0x1000000 | Cga[static_cast<std::size_t>(bg)];
    } else {
        // For 0x1E the foreground 14 gives AnsiOf[6] + 8 = 11 and the background 1 gives 4. A
        // background has no bright half, so nothing is added to it.
        cell.Foreground = AnsiOf[static_cast<std::size_t>(fg & 7)] + (fg >= 8 ? 8 : 0);
        cell.Background = AnsiOf[static_cast<std::size_t>(bg)];
    }
    return cell;
}

// Compares every cell of the emulator with the screen; stops at the first few faults.
void ExpectShows(VtermScreen& terminal, const ScreenImage& screen, int mode, bool trueColor = false) {
    // Both loops test the count, so a wholly wrong screen gives five messages, not 2000. The
    // failures are not fatal: the caller goes on unless it asks HasFailure.
    int faults = 0;
    for (int row = 1; row <= 25 && faults < 5; ++row) {
        for (int column = 1; column <= 80 && faults < 5; ++column) {
            const EmulatedCell want =
                Expected(CharOf(screen, row, column), AttrOf(screen, row, column), mode, trueColor);
            const EmulatedCell got = terminal.Cell(row, column);
            const bool same = want.Glyph == got.Glyph && want.Foreground == got.Foreground &&
                              want.Background == got.Background && want.Bold == got.Bold &&
                              want.Underline == got.Underline && want.Reverse == got.Reverse &&
                              want.Blink == got.Blink;
            if (!same) {
                ++faults;
                // The casts print bytes and glyphs as numbers; glyphs and colours are in
                // hexadecimal, the rest in decimal.
                ADD_FAILURE() << "cell " << row << "," << column << " char "
                              << int(CharOf(screen, row, column)) << " attr "
                              << int(AttrOf(screen, row, column)) << ": glyph " << std::hex
                              << uint32_t(got.Glyph) << " want " << uint32_t(want.Glyph) << ", fg "
                              << got.Foreground << " want " << want.Foreground << ", bg " << got.Background
                              << " want " << want.Background << std::dec << ", bold/ul/rev/blink " << got.Bold
                              << got.Underline << got.Reverse << got.Blink << " want " << want.Bold
                              << want.Underline << want.Reverse << want.Blink;
            }
        }
    }
}

// A few random changes, as screen updates make them: single cells and short runs.
void Scribble(ScreenImage& screen, std::mt19937& random, int changes) {
    for (int i = 0; i < changes; ++i) {
        const int row = static_cast<int>(random() % 25) + 1;
        const int column = static_cast<int>(random() % 80) + 1;
        const int length = static_cast<int>(random() % 12) + 1;
        const auto attribute = static_cast<std::uint8_t>(random() % 256);
        // A run is cut at column 80 and never goes on into the next row: length 12 from column 75
        // changes six cells. The run shares one attribute, but each cell draws its own character.
        for (int c = column; c < column + length && c <= 80; ++c)
            SetCell(screen, row, c, static_cast<std::uint8_t>(random() % 256), attribute);
    }
}

}  // namespace

TEST(Renderer, FullRenderShowsEveryGlyphAndAttribute) {
    for (const int mode : {3, 7}) {
        for (const bool trueColor : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (trueColor ? " truecolor" : " ansi"));
            VtermScreen terminal;
            // The picture records what the terminal was sent, so each combination needs a new pair
            // of both: an empty picture is what makes the render a full one.
            TerminalPicture picture;
            const ScreenImage screen = AllGlyphsAndAttributes();
            terminal.Feed(RenderScreen(picture, screen, mode, Underline, {true, trueColor}));
            ExpectShows(terminal, screen, mode, trueColor);
            EXPECT_EQ(terminal.CursorColumn(), 10);
            EXPECT_EQ(terminal.CursorRow(), 5);
        }
    }
}

TEST(Renderer, IncrementalRendersKeepTheTerminalEqualToTheScreen) {
    for (const int mode : {3, 7}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Seeded with the mode, so a failing round comes back the same on the next run.
        std::mt19937 random(static_cast<unsigned>(mode));
        VtermScreen terminal;
        TerminalPicture picture;
        ScreenImage screen = AllGlyphsAndAttributes();
        terminal.Feed(RenderScreen(picture, screen, mode, Underline, {}));
        for (int round = 0; round < 30; ++round) {
            Scribble(screen, random, 1 + round % 6);
            const CursorState cursor{static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1,
                                     0x0607};
            // Each output holds just the differences from the picture, so every one must be fed,
            // in order, to the same terminal.
            terminal.Feed(RenderScreen(picture, screen, mode, cursor, {}));
            ExpectShows(terminal, screen, mode);
            EXPECT_EQ(terminal.CursorColumn(), cursor.Column);
            EXPECT_EQ(terminal.CursorRow(), cursor.Row);
            // A wrong cell may stay wrong until it is sent again, and later rounds would report it
            // over and over.
            if (HasFailure()) return;
        }
    }
}

TEST(Renderer, SendsOnlyWhatChanged) {
    VtermScreen terminal;
    TerminalPicture picture;
    ScreenImage screen = AllGlyphsAndAttributes();
    const std::string full = RenderScreen(picture, screen, 3, Underline, {});
    terminal.Feed(full);
    EXPECT_EQ(RenderScreen(picture, screen, 3, Underline, {}), "") << "nothing changed, nothing sent";
    // The cell held character 151 in attribute 0x21, so both its bytes change.
    SetCell(screen, 12, 40, 'X', 0x1E);
    const std::string oneCell = RenderScreen(picture, screen, 3, Underline, {});
    terminal.Feed(oneCell);
    ExpectShows(terminal, screen, 3);
    EXPECT_LT(oneCell.size(), 40u) << "one cell: a move, one SGR, one glyph, the cursor back";
    // A mode change repaints everything.
    const std::string modeChange = RenderScreen(picture, screen, 7, Underline, {});
    terminal.Feed(modeChange);
    ExpectShows(terminal, screen, 7);
    // Each glyph takes at least one byte, so repainting 2000 cells passes this bound once the
    // sequences are added.
    EXPECT_GT(modeChange.size(), 2000u);
}

TEST(Renderer, CursorShapeAndVisibility) {
    VtermScreen terminal;
    TerminalPicture picture;
    const ScreenImage screen = AllGlyphsAndAttributes();
    terminal.Feed(RenderScreen(picture, screen, 3, CursorState{1, 1, 0x2020}, {}));
    EXPECT_FALSE(terminal.CursorVisible());
    terminal.Feed(RenderScreen(picture, screen, 3, CursorState{3, 4, 0x0007}, {}));
    EXPECT_TRUE(terminal.CursorVisible());
    EXPECT_EQ(terminal.CursorShape(), 1);  // block
    EXPECT_EQ(terminal.CursorColumn(), 3);
    EXPECT_EQ(terminal.CursorRow(), 4);
    terminal.Feed(RenderScreen(picture, screen, 3, CursorState{80, 25, 0x0607}, {}));
    EXPECT_EQ(terminal.CursorShape(), 2);  // underline
    EXPECT_EQ(terminal.CursorColumn(), 80);
    EXPECT_EQ(terminal.CursorRow(), 25);
    // Place and low bits are those of the render before; the added 0x2000 alone must hide the
    // cursor.
    terminal.Feed(RenderScreen(picture, screen, 3, CursorState{80, 25, 0x2607}, {}));
    EXPECT_FALSE(terminal.CursorVisible());
}

TEST(Renderer, ControlBytesAndEscapesInCellsAreGlyphs) {
    // A file name with an escape sequence must show as glyphs, never act.
    VtermScreen terminal;
    TerminalPicture picture;
    ScreenImage screen{};
    // The literal is split because a hexadecimal escape takes in every hex digit after it: the "1"
    // would become part of \x9b. The 15 bytes hold a screen clear, a title change, a line break
    // and a colour sequence begun by the one-byte form of ESC [.
    const std::string name =
        "\x1b[2J\x1b]0;x\x07\r\n\x9b"
        "1m";
    // The dots are the witness: a clear or a scroll that took effect would disturb them.
    for (int i = 0; i < 2000; ++i) SetCell(screen, i / 80 + 1, i % 80 + 1, '.', 7);
    for (std::size_t i = 0; i < name.size(); ++i)
        SetCell(screen, 3, static_cast<int>(i) + 1, static_cast<std::uint8_t>(name[i]), 7);
    terminal.Feed(RenderScreen(picture, screen, 3, Underline, {}));
    ExpectShows(terminal, screen, 3);
}

#else

TEST(Renderer, TerminalEmulatorChecks) {
    GTEST_SKIP() << "libvterm is not installed: the renders are not checked in a terminal emulator";
}

#endif

TEST(Renderer, AsciiStandInsWithoutUtf8) {
    TerminalPicture picture;
    const std::string out = RenderScreen(picture, AllGlyphsAndAttributes(), 3, Underline, {false, false});
    // The cast matters where char is signed: a byte from 128 up would be negative there and pass
    // the comparison.
    for (const char c : out)
        EXPECT_TRUE(static_cast<unsigned char>(c) < 128) << "byte " << int(static_cast<unsigned char>(c));
}

TEST(Renderer, LineModeUsesTheTerminalsOwnColoursForTheNormalAttribute) {
    EXPECT_EQ(RenditionFor(0x07, 3, true), Rendition{});
    EXPECT_EQ(RenditionFor(0x07, 7, true), Rendition{});
    EXPECT_NE(RenditionFor(0x07, 3, false), Rendition{});  // full screen: grey on black
    // Bright white is not the normal attribute, so it keeps a colour in line mode too:
    // AnsiOf-style numbering gives 7 + 8 = 15.
    EXPECT_EQ(RenditionFor(0x0F, 3, true).Foreground, 15);
}
