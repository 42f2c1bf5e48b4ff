// The renderer against a terminal emulator: random screens and updates are rendered and
// fed to an 80x25 libvterm screen, which must then show every cell's glyph and colours
// and the cursor as the emulated screen holds them. A second emulator of 81x26 takes the
// same bytes and must keep its extra column and row blank (nothing written outside the
// screen), and the bytes themselves may hold no control character but the renderer's
// own escape sequences (a cell's control byte is always shown as its glyph). Cells may
// hold host characters (plain, wide, combining, and some whose width libvterm's table
// sees otherwise): each shows in its cell, no other cell moves, and the right half of one
// that libvterm takes for one column shows blank, not the cell's older glyph.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/console/host_characters.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "support/vterm_screen.hpp"

using namespace platform;

namespace {

// The 16 ANSI colour indexes of the PC colours (PC blue is 1, ANSI blue is 4).
constexpr std::array<int, 8> Ansi = {0, 4, 2, 6, 1, 5, 3, 7};
// The colour adapter's RGB palette.
constexpr std::array<int, 16> Rgb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                     0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                     0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Cluster {
    std::string_view Text;
    int Columns;
    bool WidthDisputed;  // libvterm gives it other columns: its own cells are not compared
};
constexpr std::array<Cluster, 9> Clusters = {{{"П", 1, false},
                                              {"λ", 1, false},
                                              {"日", 2, false},
                                              {"😀", 2, false},
                                              {"x\xCC\x81", 1, false},
                                              {"\xE3\x89\x88", 1, true},
                                              {"\xF0\x96\xBF\xA1", 2, true},
                                              {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 2, true},
                                              {"\xE2\x9D\xA4\xEF\xB8\x8F", 2, true}}};

bool Disputed(HostCharacter character) {
    for (const Cluster& cluster : Clusters)
        if (cluster.WidthDisputed && HostCharacterText(character) == cluster.Text) return true;
    return false;
}

struct Setup {
    int Mode = 3;
    RenderCapabilities Caps{};
};

EmulatedCell Expected(std::uint8_t c, std::uint8_t attribute, const Setup& setup) {
    EmulatedCell cell;
    cell.Blink = attribute >= 0x80;
    const char32_t glyph = setup.Caps.Utf8 ? Cp437ToUnicode(c) : static_cast<char32_t>(Cp437ToAscii(c));
    if (setup.Mode == 7) {
        const int foreground = attribute & 7, background = (attribute >> 4) & 7;
        cell.Bold = (attribute & 8) != 0;
        cell.Reverse = foreground == 0 && background == 7;
        cell.Underline = foreground == 1 && !cell.Reverse;
        cell.Glyph = foreground == 0 && background == 0 ? U' ' : glyph;
        return cell;
    }
    const int foreground = attribute & 15, background = (attribute >> 4) & 7;
    cell.Glyph = glyph;
    if (setup.Caps.TrueColor) {
        cell.Foreground = 0x1000000 | Rgb[static_cast<std::size_t>(foreground)];
        cell.Background = 0x1000000 | Rgb[static_cast<std::size_t>(background)];
    } else {
        cell.Foreground = Ansi[static_cast<std::size_t>(foreground & 7)] + (foreground & 8);
        cell.Background = Ansi[static_cast<std::size_t>(background)];
    }
    return cell;
}

bool Same(const EmulatedCell& a, const EmulatedCell& b) {
    return a.Glyph == b.Glyph && a.Foreground == b.Foreground && a.Background == b.Background &&
           a.Bold == b.Bold && a.Underline == b.Underline && a.Reverse == b.Reverse && a.Blink == b.Blink;
}

// Fails unless every control byte of the output belongs to one of the renderer's own
// sequences: CSI with parameters and a final byte of m H C G J h l q. In UTF-8 the output
// must be valid and free of C1 controls; without UTF-8 it must be ASCII.
void CheckNoRawControls(std::string_view out, const Setup& setup) {
    static constexpr std::string_view finals = "mHCGJhlq";
    std::size_t at = 0;
    while (at < out.size()) {
        const auto byte = static_cast<unsigned char>(out[at]);
        if (byte == 0x1b) {
            FUZZ_CHECK(at + 1 < out.size() && out[at + 1] == '[',
                       "an escape that starts no CSI at byte " + std::to_string(at) + ": " + fuzz::Hex(out));
            at += 2;
            while (at < out.size() && static_cast<unsigned char>(out[at]) >= 0x20 &&
                   static_cast<unsigned char>(out[at]) <= 0x3F)
                ++at;
            FUZZ_CHECK(
                at < out.size() && finals.find(out[at]) != std::string_view::npos,
                "a CSI the renderer does not send, at byte " + std::to_string(at) + ": " + fuzz::Hex(out));
            ++at;
            continue;
        }
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7F,
                   "a raw control byte at " + std::to_string(at) + ": " + fuzz::Hex(out));
        if (!setup.Caps.Utf8) {
            FUZZ_CHECK(byte < 0x80, "a byte above 127 without UTF-8: " + fuzz::Hex(out));
            ++at;
            continue;
        }
        std::size_t next = at;
        const std::optional<char32_t> codePoint = DecodeUtf8(out, next);
        FUZZ_CHECK(codePoint.has_value(),
                   "invalid UTF-8 at byte " + std::to_string(at) + ": " + fuzz::Hex(out));
        FUZZ_CHECK(*codePoint < 0x80 || *codePoint > 0x9F, "a C1 control at byte " + std::to_string(at));
        at = next;
    }
}

// What the cell's host character shows as: its cluster, "" for the right half of a wide
// one; empty when the cell shows its CP437 glyph.
std::optional<std::string> HostShown(const HostPlane& host, const ScreenImage& screen, int row, int column,
                                     const Setup& setup) {
    const HostCharacter character = host[CellIndex(column, row)];
    if (!setup.Caps.Utf8 || character == NoHostCharacter) return std::nullopt;
    if (setup.Mode == 7 && (screen[CellOffset(column, row) + 1] & 0x77) == 0) return std::nullopt;
    // One that a terminal could take for more columns than the row has left shows its
    // stand-in.
    const bool right = character == WideRightHalf;
    const HostCharacter lead = right ? host[CellIndex(column - 1, row)] : character;
    if ((right ? column - 1 : column) + HostCharacterReach(lead) - 1 > ScreenColumns) return std::nullopt;
    if (right) {
        const std::uint8_t leftAttribute = screen[CellOffset(column - 1, row) + 1];
        if (setup.Mode == 7 && (leftAttribute & 0x77) == 0) return std::nullopt;
        return std::string();
    }
    return std::string(HostCharacterText(character));
}

bool DisputedCell(const HostPlane& host, int row, int column) {
    const HostCharacter character = host[CellIndex(column, row)];
    if (character == WideRightHalf) return Disputed(host[CellIndex(column - 1, row)]);
    return character != NoHostCharacter && Disputed(character);
}

void CheckShows(VtermScreen& terminal, VtermScreen& larger, const ScreenImage& screen, const HostPlane& host,
                const CursorState& cursor, const Setup& setup, const std::string& out) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (DisputedCell(host, row, column)) {
                // The right half of one that libvterm takes for one column is blank there,
                // never what the cell showed before.
                const std::optional<std::string> shown = HostShown(host, screen, row, column, setup);
                const std::string text = terminal.Cell(row, column).Text;
                FUZZ_CHECK(!shown || !shown->empty() || text.empty() || text == " ",
                           "the right half of a disputed character at " + std::to_string(row) + "," +
                               std::to_string(column) + " shows '" + text + "'; last output " +
                               fuzz::Hex(out));
                continue;
            }
            const auto index = static_cast<std::size_t>(((row - 1) * ScreenColumns + column - 1) * 2);
            EmulatedCell want = Expected(screen[index], screen[index + 1], setup);
            const EmulatedCell got = terminal.Cell(row, column);
            const std::optional<std::string> shown = HostShown(host, screen, row, column, setup);
            if (shown) {
                FUZZ_CHECK(got.Text == *shown && larger.Cell(row, column).Text == *shown,
                           "cell " + std::to_string(row) + "," + std::to_string(column) + " shows '" +
                               got.Text + "', wanted host character '" + *shown + "'; last output " +
                               fuzz::Hex(out));
                // The right half has no colours of its own in the emulator.
                if (shown->empty()) continue;
                want.Glyph = got.Glyph;
            }
            FUZZ_CHECK(Same(want, got),
                       "cell " + std::to_string(row) + "," + std::to_string(column) + " char " +
                           std::to_string(screen[index]) + " attr " + std::to_string(screen[index + 1]) +
                           " mode " + std::to_string(setup.Mode) + " shows glyph " +
                           std::to_string(got.Glyph) + " fg " + std::to_string(got.Foreground) + " bg " +
                           std::to_string(got.Background) + "; last output " + fuzz::Hex(out));
            FUZZ_CHECK(shown || larger.Cell(row, column).Glyph == want.Glyph,
                       "the screen moved in a larger terminal at " + std::to_string(row) + "," +
                           std::to_string(column));
        }
        FUZZ_CHECK(larger.Cell(row, ScreenColumns + 1).Glyph == U' ',
                   "written past column 80 on row " + std::to_string(row));
    }
    for (int column = 1; column <= ScreenColumns + 1; ++column)
        FUZZ_CHECK(larger.Cell(ScreenRows + 1, column).Glyph == U' ', "written below row 25");

    const int look = CursorLook(cursor.Shape);
    FUZZ_CHECK(terminal.CursorVisible() == (look != 0),
               "cursor visibility differs, shape " + std::to_string(cursor.Shape));
    if (look != 0) {
        FUZZ_CHECK(terminal.CursorShape() == look,
                   "cursor shape differs, shape " + std::to_string(cursor.Shape));
        FUZZ_CHECK(terminal.CursorColumn() == std::clamp(cursor.Column, 1, ScreenColumns) &&
                       terminal.CursorRow() == std::clamp(cursor.Row, 1, ScreenRows),
                   "cursor at " + std::to_string(terminal.CursorRow()) + "," +
                       std::to_string(terminal.CursorColumn()) + ", wanted " + std::to_string(cursor.Row) +
                       "," + std::to_string(cursor.Column));
    }
}

// What a child program may leave behind without touching the cells: colours, the
// cursor's place and look.
constexpr std::array<std::string_view, 6> ChildLeftovers = {
    "\x1b[1;4;5;7;31;42m", "\x1b[38;2;1;2;3m\x1b[7;3H",         "\x1b[?25l", "\x1b[2 q\x1b[25;80H",
    "\x1b[0m\x1b[H",       "\x1b[22;24;25;27;39;49m\x1b[12;40H"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.Byte();
    Setup setup;
    setup.Mode = (flags & 1) != 0 ? 7 : 3;
    setup.Caps.Utf8 = (flags & 2) == 0;
    setup.Caps.TrueColor = (flags & 4) != 0;

    VtermScreen terminal(ScreenColumns, ScreenRows);
    VtermScreen larger(ScreenColumns + 1, ScreenRows + 1);
    TerminalPicture picture;
    ScreenImage screen{};
    HostPlane host{};
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = ' ';
        screen[i + 1] = 0x07;
    }
    CursorState cursor{1, 1, 0x0607};

    auto render = [&] {
        const std::string out = RenderScreen(picture, screen, host, setup.Mode, cursor, setup.Caps);
        CheckNoRawControls(out, setup);
        terminal.Feed(out);
        larger.Feed(out);
        CheckShows(terminal, larger, screen, host, cursor, setup, out);
    };

    render();
    for (int operations = 0; !input.Empty() && operations < 64; ++operations) {
        switch (input.Below(10)) {
            case 0:
            case 1:
            case 2: {
                // A run of cells, as text output writes them.
                const std::size_t start = input.Below(ScreenBytes / 2);
                const std::size_t length = 1 + input.Below(100);
                const std::uint8_t attribute = input.Byte();
                for (std::size_t i = 0; i < length && start + i < ScreenBytes / 2; ++i) {
                    screen[(start + i) * 2] = input.Byte();
                    screen[(start + i) * 2 + 1] = attribute;
                    host[start + i] = NoHostCharacter;
                }
                for (int row = 1; row <= ScreenRows; ++row) RepairWideCharacters(host, row);
                break;
            }
            case 8:
            case 9: {
                // A run of host characters, as the console writes host text on one row.
                const int row = static_cast<int>(input.Below(ScreenRows)) + 1;
                int column = static_cast<int>(input.Below(ScreenColumns)) + 1;
                const std::uint8_t attribute = input.Byte();
                for (std::size_t count = 1 + input.Below(12); count > 0; --count) {
                    const Cluster& cluster = Clusters[input.Below(Clusters.size())];
                    if (column + cluster.Columns - 1 > ScreenColumns) break;
                    ClearHostCharacters(host, column, column + cluster.Columns - 1, row);
                    for (int i = 0; i < cluster.Columns; ++i) {
                        screen[CellOffset(column + i, row)] = '?';
                        screen[CellOffset(column + i, row) + 1] = attribute;
                    }
                    host[CellIndex(column, row)] = RegisterHostCharacter(cluster.Text, cluster.Columns);
                    if (cluster.Columns == 2) host[CellIndex(column + 1, row)] = WideRightHalf;
                    column += cluster.Columns;
                }
                break;
            }
            case 3: {
                // Out-of-range places are clamped by the renderer.
                cursor.Column = static_cast<int>(input.Below(83)) - 1;
                cursor.Row = static_cast<int>(input.Below(28)) - 1;
                cursor.Shape = static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte());
                break;
            }
            case 4:
                setup.Mode = setup.Mode == 3 ? 7 : 3;
                break;
            case 5:
                // The terminal's picture is lost (after a resize, say): everything is sent again.
                picture.ForgetPicture();
                break;
            case 6: {
                // A child ran: the cells stand, the rendition and the cursor are unknown.
                const std::string_view leftovers = ChildLeftovers[input.Below(ChildLeftovers.size())];
                terminal.Feed(leftovers);
                larger.Feed(leftovers);
                picture.ForgetCursor();
                break;
            }
            default:
                render();
                break;
        }
    }
    render();
    return 0;
}
