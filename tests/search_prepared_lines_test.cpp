// The walk with lines prepared by the read-ahead against the walk that reads and formats
// each folder itself: the same list record for record, the same counters, and "OUT OF
// MEMORY!" at the same match in the default heap, in both presentations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/read_ahead.hpp"
#include "search/result_list.hpp"
#include "search/tree_walk.hpp"
#include "shell/presentation.hpp"
#include "shell/startup.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::vector<std::string> Entries;  // folder, line and host path of each record
    int Count = 0;
    std::int64_t Bytes = 0;
    bool RanOut = false;
    std::int64_t FreeAfter = 0;
};

class PreparedLines : public ::testing::Test {
protected:
    void TearDown() override {
        platform::dos::SetReadAheadWorkers(-1);
        ResetProgramGlobals();
    }

    // One search of drive C with the given workers (0: the walk alone), heap as it starts.
    static Outcome WalkWith(int workers, bool mono) {
        ResetProgramGlobals();
        MonoMode = mono;
        Filespec = "*.*";
        platform::dos::SetReadAheadWorkers(workers);
        HeadlessConsole console({KeyEnter});
        CreateResultList();
        EXPECT_EQ(platform::ChangeDirectory("C:\\"), 0);
        SearchedDrives[0] = 'C';
        SearchDirectory("");
        WalkTree("");
        Outcome outcome;
        outcome.RanOut = OutOfMemory;
        outcome.FreeAfter = platform::HeapFreeBytes();
        CloseResultList();
        outcome.Count = FileCount;
        outcome.Bytes = TotalBytes;
        if (FileCount == 0) return outcome;
        for (const FileEntry* e = FirstEntry; e != nullptr; e = e->Next)
            outcome.Entries.push_back(EntryDir(e) + "|" + e->Line.Str() + "|" + EntryHostPath(e));
        return outcome;
    }

    ScratchFolder scratch_{"velk-prepared"};
    DriveSetting drives_;
};

}  // namespace

TEST_F(PreparedLines, TheSameListAndTheSameLastMatchBeforeMemoryRunsOut) {
    // 6000 files in folders of 150, more than the default heap holds: sizes of every
    // width (up to one that pushes the date out of the line), read-only files, names
    // shortened by the 12-column rule and names beyond ASCII, which the walk formats.
    const fs::path root = scratch_.Root() / "C";
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path at = root / ("folder" + std::to_string(folder)) / "inner";
        fs::create_directories(at);
        for (int file = 0; file < 150; ++file) {
            const int n = folder * 150 + file;
            std::string name = "f" + std::to_string(n) + ".txt";
            if (n % 7 == 0) name = "a rather long name " + std::to_string(n) + ".jpeg";
            if (n % 11 == 0) name = "caf\xC3\xA9-" + std::to_string(n) + ".txt";
            const fs::path path = at / name;
            std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(n % 13), 'x');
            if (n % 5 == 0) fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
            if (n % 97 == 0) fs::resize_file(path, std::uintmax_t{1} << 40);  // sparse
        }
    }
    drives_.Start(scratch_.Setting("C=@/C"));

    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "monochrome" : "colour");
        const Outcome alone = WalkWith(0, mono);
        const Outcome ahead = WalkWith(4, mono);
        ASSERT_TRUE(alone.RanOut) << "6000 matches do not fit";
        EXPECT_TRUE(ahead.RanOut);
        EXPECT_GT(alone.Count, 2000);
        EXPECT_EQ(ahead.Count, alone.Count);
        EXPECT_EQ(ahead.Bytes, alone.Bytes);
        EXPECT_EQ(ahead.FreeAfter, alone.FreeAfter);
        ASSERT_EQ(ahead.Entries.size(), alone.Entries.size());
        for (std::size_t i = 0; i < alone.Entries.size(); ++i)
            ASSERT_EQ(ahead.Entries[i], alone.Entries[i]) << "entry " << i;
    }
}
