// The line editor of the prompts under random keys: typed host text (clusters, wide
// characters, marks, joiners, flags, controls, hostile characters, each key as the key
// decoder gives it) mixed with the editing keys, in fields of random width and place.
// After every key the field must show exactly what writing the edit text afresh shows
// (the field is never left half drawn, nothing of the text is hidden inside it), nothing
// may be written outside the field on its row or on any other row, and the result may
// hold at most 255 characters, every one of which the field showed when the edit ended
// unless the initial text was already longer than the field (or insert mode was used).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.hpp"
#include "fuzz_support.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/host_characters.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/text/host_text.hpp"
#include "support/in_process.hpp"

using namespace platform;

namespace {

constexpr int Row = 24;
constexpr std::uint8_t Mark = '#';

// Text a key may type: one character each.
constexpr std::array<std::string_view, 20> Typed = {
    "a",
    "Z",
    " ",
    "~",
    "\xD0\xBF",          // п
    "\xC3\xA9",          // é (a CP437 character)
    "\xE6\x97\xA5",      // 日
    "\xF0\x9F\x98\x80",  // 😀
    "\xCC\x81",          // combining acute
    "\xE2\x80\x8D",      // zero width joiner
    "\xEF\xB8\x8F",      // VS16
    "\xF0\x9F\x87\xA9",  // regional indicator D
    "\xF0\x9F\x8F\xBD",  // skin tone
    "\xE1\x84\x80",      // Hangul leading consonant
    "\xE1\x85\xA1",      // Hangul vowel
    "\xE2\x80\xAE",      // right-to-left override
    "\xE2\x9D\xA4",      // heart
    "\x01",              // Ctrl-A, typed as its glyph
    "\t",                // Tab
    "\xE2\x80\xA2",      // bullet (CP437 7)
};

const std::array<PcKey, 7> Editing = {PcKey{0, scan::Left},    PcKey{0, scan::Right}, PcKey{0, scan::Home},
                                      PcKey{0, scan::End},     PcKey{0, scan::Ins},   PcKey{0, scan::Del},
                                      PcKey{key::Backspace, 0}};

// The row as the screen holds it: each cell's byte, attribute and host character.
struct RowCells {
    std::array<std::uint8_t, 2 * ScreenColumns> Bytes{};
    std::array<HostCharacter, ScreenColumns> Host{};
};

RowCells CellsOf(int row) {
    RowCells cells;
    const auto screen = ScreenMemoryAt(0xB800);
    const auto host = HostCharactersOnScreen();
    for (int column = 1; column <= ScreenColumns; ++column) {
        cells.Bytes[static_cast<std::size_t>(2 * (column - 1))] = screen[CellOffset(column, row)];
        cells.Bytes[static_cast<std::size_t>(2 * (column - 1) + 1)] = screen[CellOffset(column, row) + 1];
        cells.Host[static_cast<std::size_t>(column - 1)] = host[CellIndex(column, row)];
    }
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int x = 1 + static_cast<int>(input.Below(70));
    const int width = 1 + static_cast<int>(input.Below(60));
    const bool replaceDefault = (input.Byte() & 1) != 0;
    std::string initial;
    for (std::size_t count = input.Below(16); count > 0; --count) initial += Typed[input.Below(Typed.size())];

    std::vector<PcKey> keys;
    bool insertSeen = false;
    while (!input.Empty() && keys.size() < 400) {
        const std::uint8_t choice = input.Byte();
        if (choice < 64) {
            keys.push_back(Editing[choice % Editing.size()]);
            insertSeen = insertSeen || keys.back().Scan == scan::Ins;
        } else {
            const std::vector<PcKey> typed = TypeHostText(Typed[choice % Typed.size()]);
            keys.insert(keys.end(), typed.begin(), typed.end());
        }
    }
    keys.push_back(PcKey{key::Enter, 0});

    HeadlessConsole console(keys);
    TextAttr = 7;
    for (int row = 1; row <= ScreenRows; ++row) {
        MoveCursor(1, row);
        WriteText(std::string(ScreenColumns - (row == ScreenRows ? 1 : 0), static_cast<char>(Mark)));
    }
    const int fieldWidth = std::min(width, ScreenColumns - x);  // as the editor cuts it
    bool escaped = true;
    const std::string result = EditLine(initial, x, Row, width, escaped, replaceDefault);
    FUZZ_CHECK(!escaped, "Enter ended the edit");
    FUZZ_CHECK(console.ScreensAtKeys().size() == keys.size(), "every key was read");
    FUZZ_CHECK(SplitHostText(result).size() <= 255, "more than 255 characters");

    // Nothing outside the field.
    const auto screen = ScreenMemoryAt(0xB800);
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (row == ScreenRows && column == ScreenColumns) continue;
            if (row == Row && column >= x && column < x + fieldWidth) continue;
            FUZZ_CHECK(screen[CellOffset(column, row)] == Mark &&
                           HostCharactersOnScreen()[CellIndex(column, row)] == NoHostCharacter,
                       "written outside the field at " + std::to_string(row) + "," + std::to_string(column));
        }
    }

    // The field shows what writing its text afresh shows.
    const RowCells field = CellsOf(Row);
    MoveCursor(x, 2);
    WriteHostField(result, fieldWidth, HostControls::AsGlyphs);
    const RowCells fresh = CellsOf(2);
    for (int column = x; column < x + fieldWidth; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        FUZZ_CHECK(field.Bytes[2 * i] == fresh.Bytes[2 * i] && field.Host[i] == fresh.Host[i],
                   "field column " + std::to_string(column) + " shows '" +
                       std::string(HostCharacterText(field.Host[i])) + "' (" +
                       std::to_string(field.Bytes[2 * i]) + "), its text '" +
                       std::string(HostCharacterText(fresh.Host[i])) + "' (" +
                       std::to_string(fresh.Bytes[2 * i]) + "); result " + fuzz::Hex(result) + " initial " +
                       fuzz::Hex(initial));
    }
    // Typing never pushes text out of sight: the whole result fits the field unless the
    // initial text did not. (Insert mode is left out: there blanks typed on the last
    // column carry the position past the field, where a further character still goes in,
    // as it always did with any text.)
    if (ColumnsOf(initial) <= fieldWidth && !insertSeen)
        FUZZ_CHECK(
            ColumnsOf(result) <= fieldWidth,
            "the result " + fuzz::Hex(result) + " is wider than its field of " + std::to_string(fieldWidth));
    return 0;
}
