// The program on a drive where one folder never answers (the project's hanging-folder
// filesystem), further on in the walk than memory lasts: a worker reading ahead is held up
// in it, and the walk still ends at once with "OUT OF MEMORY!", shows its list and the
// program ends, without waiting for that worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/usable_cores.hpp"
#include "support/drive_fixture.hpp"
#include "support/hanging_mount.hpp"
#include "support/host_order.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace fs = std::filesystem;

namespace {

TEST(HangingFolder, MemoryRunningOutBeforeItEndsTheWalkAndTheProgram) {
    if (const std::string reason = FuseUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (platform::dos::UsableCores() < 3)
        GTEST_SKIP() << "fewer than three cores: too few workers to read ahead";
    // Twenty folders of 1000 matches (a heap of 1.5 MB holds about 17,000), then one that
    // holds "hang": the workers read ahead of the walk, and one of them goes into "hang"
    // while the walk still stores the first matches (at least a second of FUSE round trips).
    const ScratchFolder source("velk-hangahead");
    for (int d = 0; d < 20; ++d) {
        for (int f = 0; f < 1000; ++f)
            source.Make("big" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "");
    }
    source.Make("late/hang/never.txt", "x");
    HangingMount mount(source.Root().string());
    ASSERT_TRUE(mount.Ready()) << mount.Reason();
    const std::vector<std::string> order = NamesInHostOrder(mount.Path());
    ASSERT_EQ(order.size(), 21u);
    if (order.back() != "late") {
        // Walked last is what the case needs: "late" moves behind the last one listed.
        fs::rename(source.Root() / "late", source.Root() / order.back() / "late");
    }

    TmuxSession session(BinaryPath("velk") + " '*.TXT' C",
                        {{"VELK_DRIVES", "C=" + mount.Path()}, {"VELK_HEAP", "1500000"}},
                        source.Root().string(), 80, 25);
    EXPECT_TRUE(session.WaitForText("OUT OF MEMORY!", std::chrono::seconds(20)))
        << session.Capture().AllText();
    // Whether a worker was let into the folder before memory ran out depends on how far the
    // workers got meanwhile; the end must come either way.
    const bool held = mount.WaitForHang(std::chrono::seconds(2));
    session.SendKeys("Enter");
    // The list's first row holds a file found.
    EXPECT_TRUE(session.WaitFor(
        [](const CapturedScreen& screen) { return screen.Text(9).find(".txt ") != std::string::npos; },
        std::chrono::seconds(10)))
        << "no list: " << session.Capture().AllText();
    session.SendKeys("Escape");
    const std::optional<int> exit = session.WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(exit.has_value()) << "the program did not end: " << session.Capture().AllText();
    EXPECT_EQ(*exit, 0);
    if (!held)
        GTEST_SKIP() << "no worker reached the folder that never answers before memory ran out this time";
}

}  // namespace
