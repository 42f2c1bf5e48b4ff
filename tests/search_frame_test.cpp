// The screen frame cell by cell in the three presentations, the key highlight, and the
// counters of the status panel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "browser/frame.hpp"
#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/result_list.hpp"
#include "search_expected_frame.hpp"
#include "shell/deliverable.hpp"
#include "shell/presentation.hpp"
#include "shell/startup.hpp"
#include "shell/status_panel.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

// Every cell that differs, as "row,column: got char/attr, want char/attr".
std::string Differences(const platform::ScreenImage& screen, const expected_frame::Grid& want) {
    // Stays empty when the two frames agree, which is what the caller compares with.
    std::ostringstream out;
    int shown = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const auto& cell = want[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            const int c = CharAt(screen, row, column);
            const int a = AttrAt(screen, row, column);
            // The counter goes up only for a cell that differs, as && stops before it otherwise.
            // The text therefore ends after 20 differences, even if the whole screen is wrong.
            if ((c != cell.Char || a != cell.Attr) && shown++ < 20) {
                out << row << "," << column << ": got " << c << "/" << a << ", want " << int(cell.Char) << "/"
                    << int(cell.Attr) << "\n";
            }
        }
    }
    return out.str();
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.Start("C=/tmp");
        ResetProgramGlobals();
        // Set after the reset, so that it cannot undo them. The frame's Drive field is expected to
        // show the "Q:" of StartDir, although the only drive set up is C.
        Filespec = "*.TXT";
        StartDir = "Q:\\home\\somewhere";
    }
    // The tests write to globals shared by the whole process, so they are reset afterwards as well
    // as before.
    void TearDown() override { ResetProgramGlobals(); }

    DriveSetting drives_;
};

TEST_F(Frame, PaintedCellByCellInEachPresentation) {
    struct Case {
        const char* Name;
        Deliverable Program;
        bool Mono;
        expected_frame::Palette Palette;
    };
    const Case cases[] = {
        {"colour", Deliverable::Velk, false, expected_frame::Colour},
        {"option M", Deliverable::Velk, true, expected_frame::MonoOption},
        {"velk-mono", Deliverable::VelkMono, true, expected_frame::MonoOnly},
        {"velk-color", Deliverable::VelkColor, false, expected_frame::Colour},
    };
    for (const Case& c : cases) {
        for (bool highlighted : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (highlighted ? ", keys highlighted" : ""));
            ThisDeliverable = c.Program;
            MonoMode = c.Mono;
            // A new console for each combination keeps the colours of an earlier highlight out of
            // the next comparison.
            HeadlessConsole console;
            // Other programs change the free space of /tmp while the frame is painted: the
            // figure shown must be one the drive had between the reads before and after.
            std::string freeSpace;
            for (int attempt = 0; attempt < 50; ++attempt) {
                const std::int64_t before = platform::FreeSpaceOfCurrentDrive();
                PaintFrame();
                const std::int64_t after = platform::FreeSpaceOfCurrentDrive();
                // The number has no fixed width, so a generous 20 columns are read and cut at the
                // first blank.
                const std::string shown = TextAt(console.Screen(), 12, 61, 20);
                freeSpace = shown.substr(0, shown.find(' '));
                const bool digits =
                    !freeSpace.empty() && freeSpace.find_first_not_of("0123456789") == std::string::npos;
                const std::int64_t value = digits ? std::stoll(freeSpace) : -2;
                // Free space may move either way between the two reads, hence min and max: with
                // 1000 before and 900 after, a shown 950 is accepted.
                if (value >= std::min(before, after) && value <= std::max(before, after)) break;
            }
            // Comes after the loop, since each attempt paints the whole frame again.
            if (highlighted) HighlightKeys();
            const auto screen = console.Screen();
            // The pattern is padded to the 12 columns Build needs. The free space is the figure
            // just read off the screen, so this comparison checks its place, colour and
            // surroundings, and the loop above its value.
            const auto want = expected_frame::Build(c.Palette, "*.TXT       ",
                                                    "Q:", std::to_string(platform::HeapFreeBytes()),
                                                    freeSpace, highlighted);
            EXPECT_EQ(Differences(screen, want), "") << Dump(screen);
        }
    }
}

TEST_F(Frame, PatternFieldIsCutAtTwelveAndAnUnreadableDriveShowsMinusOne) {
    // Replaces the /tmp drive that SetUp started.
    drives_.Start("C=/nonexistent/velk-no-such-folder");
    Filespec = "ABCDEFGHIJKLMNOP.TXT";
    HeadlessConsole console;
    PaintFrame();
    const auto screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 5, 67, 12), "ABCDEFGHIJKL");
    // The 12 characters end at column 78, so a longer cut would show first in this blank before
    // the border.
    EXPECT_EQ(CharAt(screen, 5, 79), ' ');
    EXPECT_EQ(TextAt(screen, 12, 45, 25), "Diskspace free: -1 bytes ") << Dump(screen);
}

TEST_F(Frame, CountersNeverReachTheRightBorder) {
    HeadlessConsole console;
    PaintFrame();
    // A value one digit shorter than the last leaves nothing of it behind.
    TotalBytes = 12345;
    WriteCounters(FileCount, TotalBytes);
    TotalBytes = 1234;
    WriteCounters(FileCount, TotalBytes);
    auto screen = console.Screen();
    // "12345 bytes" reached column 69 and "1234 bytes" ends at 68, so a leftover "s" would show
    // among these four blanks.
    EXPECT_EQ(TextAt(screen, 9, 59, 14), "1234 bytes    ");
    // Much shorter figures than the last: nothing of the longer ones is left up to the
    // panel's last column.
    FileCount = 4288;
    TotalBytes = 383928;
    WriteCounters(FileCount, TotalBytes);
    FileCount = 7;
    TotalBytes = 5;
    WriteCounters(FileCount, TotalBytes);
    screen = console.Screen();
    // 22 columns from 58, like 21 from 59 below, end at 79, the last column inside the border.
    EXPECT_EQ(TextAt(screen, 8, 58, 22), "7" + std::string(21, ' ')) << Dump(screen);
    EXPECT_EQ(TextAt(screen, 9, 59, 21), "5 bytes" + std::string(14, ' ')) << Dump(screen);
    const std::string memory = std::to_string(platform::HeapFreeBytes());
    EXPECT_EQ(TextAt(screen, 14, 58, 22), memory + " bytes" + std::string(16 - memory.size(), ' '));

    FileCount = 123;
    TotalBytes = 987654321012345;  // 15 digits: the suffix no longer fits
    // The digits take columns 59 to 73 and " bytes" 74 to 79, so the text ends right against the
    // border at 80.
    WriteCounters(FileCount, TotalBytes);
    screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 8, 58, 4), "123 ");
    EXPECT_EQ(TextAt(screen, 9, 59, 21), "987654321012345 bytes") << Dump(screen);
    // In the colour presentation values have attribute 15 and labels 2, so the change must fall
    // exactly between columns 73 and 74.
    EXPECT_TRUE(AttrsAre(screen, 9, 59, 15, 15));
    EXPECT_TRUE(AttrsAre(screen, 9, 74, 6, 2));
    EXPECT_EQ(CharAt(screen, 9, 80), 179) << "the right border stays";
    EXPECT_EQ(CharAt(screen, 10, 1), 179) << "nothing wrapped onto the next row";
    const std::string freeMemory = std::to_string(platform::HeapFreeBytes());
    EXPECT_EQ(TextAt(screen, 14, 58, static_cast<int>(freeMemory.size()) + 8), freeMemory + " bytes  ");
}

// "Free memory" counts the heap in force: the default, or the 64G that VELK_HEAP may set,
// whose eleven digits and suffix still end before the border.
TEST_F(Frame, FreeMemoryShowsTheHeapInForce) {
    for (const std::size_t size : {platform::HeapArenaSize, platform::MaxHeapSize}) {
        HeadlessConsole console;
        // The size has to be in force before the frame is painted, and without it the figures
        // below would mean nothing, so a refusal ends the test.
        ASSERT_TRUE(platform::SetHeapSize(size));
        PaintFrame();
        TotalBytes = 0;
        WriteCounters(FileCount, TotalBytes);
        const auto screen = console.Screen();
        const std::string figure = size == platform::HeapArenaSize ? "384000" : "68719476736";
        // The fixed text takes 21 of the 32 columns. The 6-digit figure leaves 5 more blanks to
        // check, the 11-digit one none.
        EXPECT_EQ(TextAt(screen, 14, 45, 32),
                  "Free memory: " + figure + " bytes  " + std::string(32 - 21 - figure.size(), ' '))
            << Dump(screen);
        EXPECT_EQ(CharAt(screen, 14, 80), 179) << "the right border stays";
    }
}

}  // namespace
