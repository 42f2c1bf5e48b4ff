// End to end in a real terminal (tmux, 80x25): the frame and "No Matches Found" of a
// search that finds nothing, compared cell by cell with their colours.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "search_expected_frame.hpp"
#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace fs = std::filesystem;

namespace {

// The digits that start at the column, as shown.
std::string DigitsAt(const CapturedScreen& screen, int row, int column) {
    std::string digits;
    const auto& cells = screen.Rows[static_cast<std::size_t>(row - 1)];
    // The position is 1-based, so column 58 starts at index 57. A column past the end of the row
    // gives an empty string, while the row itself must exist.
    for (auto i = static_cast<std::size_t>(column - 1); i < cells.size(); ++i) {
        // The size test comes first because a glyph can be empty or several bytes of UTF-8; only a
        // single byte is handed to isdigit.
        if (cells[i].Glyph.size() != 1 || std::isdigit(static_cast<unsigned char>(cells[i].Glyph[0])) == 0)
            break;
        digits += cells[i].Glyph;
    }
    return digits;
}

TEST(SearchInTerminal, FrameAndNoMatchesFoundCellByCell) {
    const ScratchFolder scratch("velk-e2e-search");
    const fs::path& drive = scratch.Root();
    scratch.Make("readme.txt", "nothing to find here\n");

    TmuxSession session(BinaryPath("velk") + " '*.ZZZ' C", {{"VELK_DRIVES", scratch.Setting("C=@")}},
                        drive.string(), 80, 25);
    // A capture taken before the prompt is up could hold a half-drawn screen.
    ASSERT_TRUE(session.WaitForText("Press any key..."));
    const CapturedScreen screen = session.Capture();
    ASSERT_EQ(screen.Rows.size(), 25u);

    // Both figures depend on the machine, so they are read off the screen and fed into the
    // expected frame. The comparison then checks their place and colour, not their value.
    const std::string freeMemory = DigitsAt(screen, 14, 58);
    const std::string freeSpace = DigitsAt(screen, 12, 61);
    ASSERT_FALSE(freeMemory.empty());
    ASSERT_FALSE(freeSpace.empty());
    auto want =
        expected_frame::Build(expected_frame::Colour, "*.ZZZ       ", "C:", freeMemory, freeSpace, false);
    // Each byte of the text fills one cell, so the text has to be CP437 and fit in its row: 16
    // characters from column 12 end at column 27.
    auto put = [&want](int row, int column, const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            want[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1) + i] =
                expected_frame::Cell{static_cast<std::uint8_t>(text[i]), attr};
        }
    };
    put(14, 12, "No Matches Found", 4);
    put(16, 13, "Press any key...", 4);

    std::ostringstream differences;
    int count = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const auto& cell = want[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            const TerminalCell& got =
                screen.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            std::string glyph;
            // The expected cell holds a CP437 byte and the captured one UTF-8, so byte 179 has to
            // become the three bytes of its box line before the two can be compared.
            platform::AppendUtf8(glyph, platform::Cp437ToUnicode(cell.Char));
            // A blank looks the same in every foreground colour: only its background counts.
            const bool blank = cell.Char == ' ';
            // The mask 0x70 keeps the background bits: for a blank, 0x04 and 0x07 both give 0 and
            // match, while 0x17 gives 0x10 and does not.
            const bool attrOk =
                blank ? (got.Attribute & 0x70) == (cell.Attr & 0x70) : got.Attribute == cell.Attr;
            if ((got.Glyph != glyph && !(blank && got.Glyph.empty())) || !attrOk) {
                // Only the first 20 differences are written out, yet a single one already makes
                // the text non-empty and fails the test.
                if (count++ < 20) {
                    differences << row << "," << column << ": got '" << got.Glyph << "'/"
                                << int(got.Attribute) << ", want '" << glyph << "'/" << int(cell.Attr)
                                << "\n";
                }
            }
        }
    }
    std::string text;
    for (int row = 1; row <= 25; ++row) text += screen.Text(row) + "\n";
    EXPECT_EQ(differences.str(), "") << text;
    EXPECT_FALSE(screen.CursorVisible);

    // The key answers the prompt; a search without matches still ends with status 0.
    session.SendKeys("Enter");
    EXPECT_EQ(session.WaitForExit(), std::optional<int>(0));
}

}  // namespace
