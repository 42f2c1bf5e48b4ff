// Host text through the console and the renderer into a terminal emulator: arbitrary bytes
// (names, folders, file lines, typed text) written as fields of the screen over a frame,
// rendered after each write and fed to an 80x25 libvterm screen. Whatever the text holds
// and however libvterm's table of widths counts its characters, every cell outside the
// fields still shows its frame glyph, both in the screen memory and in the emulator,
// and every field cell that shows a CP437 glyph shows it in its own column; no field
// writes past its last column; the output holds no control byte but the renderer's own
// sequences.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/host_characters.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "support/in_process.hpp"
#include "support/vterm_screen.hpp"

using namespace platform;

namespace {

constexpr std::uint8_t FrameGlyph = 0xB3;  // the frame's vertical line
constexpr std::uint8_t FrameAttribute = 0x1B;

// Pieces the fuzzer may splice into its text: characters whose widths terminals dispute,
// marks newer than libvterm's table, joiners, flags, controls and sequences.
constexpr std::array<std::string_view, 16> Pieces = {
    "\xE1\xAB\x81",          // a mark of Unicode 14
    "\xCC\x81",              // a combining acute
    "\xE2\x80\x8D",          // zero width joiner
    "\xEF\xB8\x8F",          // VS16
    "\xEF\xB8\x8E",          // VS15
    "\xF0\x9F\x87\xA9",      // a regional indicator
    "\xF0\x9F\x8F\xBD",      // a skin tone
    "\xF0\x9F\x91\xA9",      // woman
    "\xE2\x9D\xA4",          // heavy black heart (one column, two with VS16)
    "\xE3\x89\x88",          // U+3248 (libvterm: two columns)
    "\xF0\x96\xBF\xA1",      // U+16FE1 (libvterm: one column)
    "\xE6\x97\xA5",          // a CJK ideograph
    "\xE1\x84\x80",          // a Hangul leading consonant
    "\xE2\x80\xAE",          // right-to-left override
    "\xC2\x9B",              // C1 CSI
    "\x1b[2J\x07\r\n\t\x7f"  // controls
};

// Text from the fuzzer: its bytes, with some of them standing for the pieces above.
std::string HostText(fuzz::Input& input) {
    std::string raw = input.Text(120);
    std::string text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0) {  // 0xF0 to 0xFF: the sixteen pieces
            text += Pieces[byte - 0xF0];
        } else {
            text += c;
        }
    }
    return text;
}

struct Field {
    int Row = 1, Column = 1, Columns = 1;
};

bool InField(const std::vector<Field>& fields, int row, int column) {
    for (const Field& field : fields)
        if (row == field.Row && column >= field.Column && column < field.Column + field.Columns) return true;
    return false;
}

void CheckScreen(VtermScreen& terminal, const std::vector<Field>& fields, const std::string& out) {
    const auto screen = ScreenMemoryAt(0xB800);
    const auto host = HostCharactersOnScreen();
    std::string frame;
    AppendUtf8(frame, Cp437ToUnicode(FrameGlyph));
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const std::string where = std::to_string(row) + "," + std::to_string(column);
            const EmulatedCell got = terminal.Cell(row, column);
            if (!InField(fields, row, column)) {
                FUZZ_CHECK(screen[CellOffset(column, row)] == FrameGlyph &&
                               screen[CellOffset(column, row) + 1] == FrameAttribute &&
                               host[CellIndex(column, row)] == NoHostCharacter,
                           "a field wrote over the frame at " + where);
                FUZZ_CHECK(got.Text == frame, "frame cell " + where + " shows '" + got.Text +
                                                  "'; last output " + fuzz::Hex(out));
                continue;
            }
            if (host[CellIndex(column, row)] != NoHostCharacter) continue;
            // A cell that shows its CP437 glyph; the left half of a wide character that
            // libvterm counts as one column may end here, so only the glyph's own text.
            std::string want;
            AppendUtf8(want, Cp437ToUnicode(screen[CellOffset(column, row)]));
            FUZZ_CHECK(got.Text == want, "field cell " + where + " shows '" + got.Text + "', wanted '" +
                                             want + "'; last output " + fuzz::Hex(out));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    HeadlessConsole console;
    TextAttr = FrameAttribute;
    for (int row = 1; row <= ScreenRows; ++row) {
        MoveCursor(1, row);
        // The last cell of the screen written on its own: the row would otherwise scroll.
        WriteText(std::string(row == ScreenRows ? ScreenColumns - 1 : ScreenColumns,
                              static_cast<char>(FrameGlyph)));
    }
    MoveCursor(ScreenColumns, ScreenRows);
    ScreenMemoryAt(0xB800)[CellOffset(ScreenColumns, ScreenRows)] = FrameGlyph;
    ScreenMemoryAt(0xB800)[CellOffset(ScreenColumns, ScreenRows) + 1] = FrameAttribute;

    VtermScreen terminal(ScreenColumns, ScreenRows);
    TerminalPicture picture;
    const CursorState cursor{1, 1, 0x2000};
    std::vector<Field> fields;
    auto render = [&] {
        std::array<std::uint8_t, ScreenBytes> cells{};
        const auto screen = ScreenMemoryAt(0xB800);
        std::copy(screen.begin(), screen.end(), cells.begin());
        const std::string out = RenderScreen(picture, cells, HostCharactersOnScreen(), 3, cursor, {});
        for (const char c : out)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\x1b',
                       "a raw control: " + fuzz::Hex(out));
        terminal.Feed(out);
        CheckScreen(terminal, fields, out);
    };
    render();
    for (int operations = 0; !input.Empty() && operations < 24; ++operations) {
        Field field;
        field.Row = static_cast<int>(input.Below(ScreenRows)) + 1;
        field.Column = static_cast<int>(input.Below(ScreenColumns)) + 1;
        field.Columns =
            static_cast<int>(input.Below(static_cast<std::size_t>(ScreenColumns - field.Column + 1))) + 1;
        const std::uint8_t flags = input.Byte();
        const HostControls controls = (flags & 1) != 0 ? HostControls::AsGlyphs : HostControls::AsUnknown;
        TextAttr = static_cast<std::uint8_t>(flags >> 1);
        const std::string text = HostText(input);
        fields.push_back(field);
        MoveCursor(field.Column, field.Row);
        WriteHostField(text, field.Columns, controls);
        if ((flags & 0x80) == 0 || input.Empty()) render();
    }
    render();
    return 0;
}
