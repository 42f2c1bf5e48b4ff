// The result list: the spare during the search, its close, running out of memory, and
// unlinking; names and paths read back from the kept host path.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "platform/console/heap.hpp"
#include "search/result_list.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

std::vector<FileEntry*> Forward() {
    std::vector<FileEntry*> entries;
    for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) entries.push_back(e);
    return entries;
}

// The invariants of a closed list: links both ways, counts, every record filled.
void ExpectWellFormed(std::int64_t expectedBytes) {
    const auto entries = Forward();
    ASSERT_EQ(static_cast<int>(entries.size()), FileCount);
    if (entries.empty()) return;
    EXPECT_EQ(entries.front()->Prev, nullptr);
    int tagged = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(entries[i]->Prev, entries[i - 1]);
        }
        EXPECT_FALSE(entries[i]->Line.Empty()) << "record " << i << " is not filled";
        tagged += entries[i]->Tagged ? 1 : 0;
    }
    EXPECT_EQ(tagged, TagCount);
    EXPECT_EQ(TotalBytes, expectedBytes);
}

class ResultList : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramGlobals();
    }
    void TearDown() override { platform::HeapError = nullptr; }

    static void Append(const std::string& name, std::int64_t size, const std::string& folder = "/data/sub") {
        AppendEntry(" " + name, "C:\\SUB", folder + "/" + name, size);
    }
};

TEST_F(ResultList, AppendFillsInFrontOfTheSpareAndCloseRemovesIt) {
    HeadlessConsole console;
    CreateResultList();
    FileEntry* spare = FirstEntry;
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(LastEntry, spare);
    EXPECT_EQ(spare->Prev, nullptr);
    EXPECT_EQ(spare->Next, nullptr);

    const std::int32_t freeBefore = platform::HeapFreeBytes();
    const std::string longName(300, 'n');
    Append("a.txt", 10);
    Append(longName, 3000000000);
    Append("c.txt", 5);
    // Each match costs one block of about its own size, the host path included.
    const std::int32_t used = freeBefore - platform::HeapFreeBytes();
    const auto minimum = static_cast<std::int32_t>(3 * sizeof(FileEntry) + 3 * 10 + 5 + longName.size() + 5);
    EXPECT_GE(used, minimum);
    EXPECT_LT(used, minimum + 3 * 8);

    // During the search: three filled records, then the unfilled spare.
    EXPECT_EQ(FileCount, 3);
    EXPECT_EQ(LastEntry, spare);
    EXPECT_TRUE(spare->Line.Empty());
    ASSERT_NE(spare->Prev, nullptr);
    EXPECT_EQ(EntryFileName(spare->Prev), "c.txt");

    CloseResultList();
    ExpectWellFormed(3000000015);
    const auto entries = Forward();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(LastEntry, entries.back());
    EXPECT_EQ(entries.back()->Next, nullptr);
    EXPECT_EQ(EntryFileName(entries[1]), longName);
    EXPECT_EQ(EntryHostPath(entries[1]), "/data/sub/" + longName);
    EXPECT_EQ(EntryHostFolder(entries[0]), "/data/sub");
    EXPECT_EQ(entries[0]->Dir.View(), "C:\\SUB");
    EXPECT_FALSE(entries[0]->Tagged);
}

TEST_F(ResultList, OneMatchAndNoMatch) {
    {
        HeadlessConsole console;
        CreateResultList();
        Append("only.txt", 7, "");
        CloseResultList();
        ExpectWellFormed(7);
        ASSERT_EQ(FileCount, 1);
        EXPECT_EQ(FirstEntry, LastEntry);
        EXPECT_EQ(FirstEntry->Next, nullptr);
        EXPECT_EQ(EntryHostFolder(FirstEntry), "/") << "a file in the host root";
    }
    SetUp();
    {
        HeadlessConsole console;
        CreateResultList();
        FileEntry* spare = FirstEntry;
        CloseResultList();
        EXPECT_EQ(FileCount, 0);
        EXPECT_EQ(LastEntry, nullptr);
        EXPECT_EQ(FirstEntry, spare) << "the spare stays as the never-shown first record";
        EXPECT_EQ(spare->Next, nullptr);
        EXPECT_EQ(TotalBytes, 0);
    }
}

// Leaves `keep` free bytes on the heap.
void FillHeapLeaving(std::int32_t keep) {
    const std::int32_t filler = (platform::HeapFreeBytes() - keep) / 8 * 8;
    ASSERT_GT(filler, 0);
    ASSERT_NE(platform::HeapAllocate(static_cast<std::size_t>(filler)), nullptr);
}

TEST_F(ResultList, RunningOutOfMemoryRightAfterAMatchKeepsIt) {
    HeadlessConsole console({KeyEnter});
    CreateResultList();
    Append("a.txt", 100);
    Append("b.txt", 200);
    // Room for one more record, after which less than the floor is left.
    FillHeapLeaving(static_cast<std::int32_t>(sizeof(FileEntry)) + 64 + SearchMemoryFloor - 100);
    Append("c.txt", 300);
    EXPECT_TRUE(OutOfMemory);
    EXPECT_EQ(FileCount, 3);
    EXPECT_EQ(EntryFileName(LastEntry), "c.txt") << "the record just filled is the last one";
    EXPECT_EQ(LastEntry->Next, nullptr);

    const auto screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 14, 13, 14), "OUT OF MEMORY!") << Dump(screen);
    EXPECT_EQ(console.ScreensAtKeys().size(), 1u) << "the message waits for one key";

    Append("d.txt", 400);  // nothing more is stored
    CloseResultList();
    ExpectWellFormed(600);
    EXPECT_EQ(EntryFileName(LastEntry), "c.txt");
    EXPECT_EQ(console.ScreensAtKeys().size(), 1u) << "the message is shown once";
}

TEST_F(ResultList, AFailedAllocationAboveTheFloorEndsTheListAtTheLastRecord) {
    HeadlessConsole console({KeyEnter});
    platform::HeapError = [](std::uint16_t) { return 1; };
    CreateResultList();
    Append("a.txt", 1);
    FillHeapLeaving(2000);
    ASSERT_GE(platform::HeapFreeBytes(), SearchMemoryFloor);
    Append(std::string(3000, 'x'), 50);  // does not fit
    EXPECT_TRUE(OutOfMemory);
    EXPECT_EQ(FileCount, 1) << "a match that could not be stored is not counted";
    CloseResultList();
    ExpectWellFormed(1);
    EXPECT_EQ(EntryFileName(LastEntry), "a.txt");
}

TEST_F(ResultList, UnlinkKeepsTheRecordsOwnLinksAndLowersTheCounters) {
    HeadlessConsole console;
    CreateResultList();
    for (int i = 0; i < 4; ++i) Append("f" + std::to_string(i), 10 * (i + 1));
    CloseResultList();
    auto entries = Forward();
    entries[0]->Tagged = entries[2]->Tagged = true;
    TagCount = 2;

    // A walk that unlinks the record it stands on goes on through that record's Next.
    FileEntry* e = entries[2];
    UnlinkEntry(e, 30);
    EXPECT_EQ(e->Next, entries[3]);
    EXPECT_EQ(e->Prev, entries[1]);
    EXPECT_EQ(entries[1]->Next, entries[3]);
    EXPECT_EQ(entries[3]->Prev, entries[1]);
    ExpectWellFormed(70);

    UnlinkEntry(entries[0], 10);  // first
    EXPECT_EQ(FirstEntry, entries[1]);
    EXPECT_EQ(entries[1]->Prev, nullptr);
    UnlinkEntry(entries[3], 40);  // last
    EXPECT_EQ(entries[1]->Next, nullptr);
    ExpectWellFormed(20);
    EXPECT_EQ(FileCount, 1);
    EXPECT_EQ(TagCount, 0);
}

TEST_F(ResultList, EntryPathIsTheDosFormOfTheKeptHostPath) {
    const ScratchFolder scratch("velk-list");
    const std::string folder = scratch.Root().string();
    DriveSetting drives;
    drives.Start(scratch.Setting("C=@;D=/"));
    {
        HeadlessConsole console;
        CreateResultList();
        const std::string deep = folder + "/a folder/" + std::string(90, 'd') + "/sub";
        AppendEntry(" x", "C:\\", folder + "/Root File.txt", 1);
        AppendEntry(" x", "C:\\a folder\\dd", deep + "/Notes.TXT", 1);
        AppendEntry(" x", "D:\\etc", "/etc/hosts", 1);
        CloseResultList();
        const auto entries = Forward();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(EntryPath(entries[0]), "C:\\Root File.txt");
        EXPECT_EQ(EntryPath(entries[1]), "C:\\a folder\\" + std::string(90, 'd') + "\\sub\\Notes.TXT")
            << "the path is not cut at Dir's 72 characters";
        EXPECT_EQ(EntryPath(entries[2]), "D:\\etc\\hosts");
        EXPECT_EQ(EntryFileName(entries[1]), "Notes.TXT");
        EXPECT_EQ(EntryHostFolder(entries[1]), deep);
    }
}

}  // namespace
