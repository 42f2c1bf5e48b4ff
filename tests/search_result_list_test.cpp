// The result list: the spare during the search, its close, running out of memory, and
// unlinking; folders shared by the matches found in them, and the folder texts, names and
// paths read back from a record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/result_list.hpp"
#include "search/sort.hpp"
#include "search/tags.hpp"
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
        tagged += IsTagged(entries[i]) ? 1 : 0;
    }
    EXPECT_EQ(tagged, TagCount);
    EXPECT_EQ(TotalBytes, expectedBytes);
}

class ResultList : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramGlobals(); }
    void TearDown() override { platform::HeapError = nullptr; }

    // A match in C:\SUB, drive C being at /data (or in the host folder given, as the root).
    static void Append(const std::string& name, std::int64_t size, const std::string& folder = "/data/sub") {
        const std::size_t root = folder == "/data/sub" ? 5 : folder.size();
        AppendEntry(" " + name, MatchFolder{'C', folder, root}, name, size);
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
    // Each match costs one block of about its own size: its name, and the folder's host
    // path once, in the first record of the folder (with a few bytes saying how that path
    // is kept).
    const std::int32_t used = freeBefore - platform::HeapFreeBytes();
    const auto minimum = static_cast<std::int32_t>(3 * sizeof(FileEntry) + 9 + 5 + longName.size() + 5);
    EXPECT_GE(used, minimum);
    EXPECT_LT(used, minimum + 3 * 8 + 16);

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
    EXPECT_EQ(EntryHostFolder(entries[2]), "/data/sub");
    EXPECT_EQ(EntryDir(entries[2]), "C:\\sub");
    EXPECT_FALSE(IsTagged(entries[0]));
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
    // While the box waits the panel shows the figures as they are: the walk's own,
    // paced updates may not have written them for many folders.
    const auto atKey = console.ScreensAtKeys().at(0);
    EXPECT_EQ(TextAt(atKey, 8, 58, 2), "3 ") << Dump(atKey);
    EXPECT_EQ(TextAt(atKey, 9, 59, 10), "600 bytes ") << Dump(atKey);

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
    SetTag(entries[0], true);
    SetTag(entries[2], true);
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

// Folder text, DOS path and host path all follow from the drive, the host folder and the
// part of it that is the drive's root.
TEST_F(ResultList, FolderTextAndPathsFollowFromTheHostFolder) {
    std::string accented;  // 80 times "é": 160 host bytes, 80 CP437 characters
    for (int i = 0; i < 80; ++i) accented += "\xC3\xA9";
    const std::string longName(90, 'd');
    struct Case {
        const char* What;
        char Drive;
        std::string HostFolder;
        std::size_t RootLength;
        std::string Name;
        std::string Dir;   // CP437, cut at 72
        std::string Path;  // DOS form, host bytes, at most 255
        std::string HostPath;
    };
    const std::vector<Case> cases = {
        {"the root", 'C', "/data/c", 7, "Root File.txt", "C:\\", "C:\\Root File.txt",
         "/data/c/Root File.txt"},
        {"a folder", 'C', "/data/c/DOCS/OLD", 7, "A.TXT", "C:\\DOCS\\OLD", "C:\\DOCS\\OLD\\A.TXT",
         "/data/c/DOCS/OLD/A.TXT"},
        {"the root of a drive at /", 'D', "/", 0, "hosts", "D:\\", "D:\\hosts", "/hosts"},
        {"a folder of a drive at /", 'D', "/etc/ssh", 0, "config", "D:\\etc\\ssh", "D:\\etc\\ssh\\config",
         "/etc/ssh/config"},
        {"Dir cut at 72 after the conversion, the path whole", 'C', "/r/" + accented + "/" + longName, 2,
         "N.TXT", "C:\\" + std::string(69, '\x82'), "C:\\" + accented + "\\" + longName + "\\N.TXT",
         "/r/" + accented + "/" + longName + "/N.TXT"},
        {"controls shown as ?, kept in the path", 'C', "/r/a\x1B[2Jb", 2, "x\ny", "C:\\a?[2Jb",
         "C:\\a\x1B[2Jb\\x\ny", "/r/a\x1B[2Jb/x\ny"},
        {"a name that is not UTF-8 makes the whole text byte for byte", 'C', "/r/\xC3\xA9\xFF", 2, "f",
         "C:\\\xC3\xA9\xFF", "C:\\\xC3\xA9\xFF\\f", "/r/\xC3\xA9\xFF/f"},
    };
    HeadlessConsole console;
    CreateResultList();
    for (const Case& c : cases)
        AppendEntry(" x", MatchFolder{c.Drive, c.HostFolder, c.RootLength}, c.Name, 1);
    // Back to a folder seen before, after another one: its records still read it whole.
    AppendEntry(" x", MatchFolder{'C', "/data/c/DOCS/OLD", 7}, "B.TXT", 1);
    CloseResultList();
    const auto entries = Forward();
    ASSERT_EQ(entries.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(EntryDir(entries[i]), c.Dir) << c.What;
        EXPECT_EQ(EntryPath(entries[i]), c.Path.substr(0, 255)) << c.What;
        EXPECT_EQ(EntryHostPath(entries[i]), c.HostPath) << c.What;
        EXPECT_EQ(EntryFileName(entries[i]), c.Name) << c.What;
        EXPECT_EQ(EntryHostFolder(entries[i]), c.HostFolder) << c.What;
    }
    EXPECT_EQ(EntryDir(entries.back()), "C:\\DOCS\\OLD");
    EXPECT_EQ(EntryHostPath(entries.back()), "/data/c/DOCS/OLD/B.TXT");
}

// The matches of one folder keep its host path once; the first match of the next folder
// (another folder, or the same host folder on another drive) keeps only what its path
// does not share with the folder before it, and a folder that shares too little, or
// comes after a long run of such folders, keeps its path whole.
TEST_F(ResultList, MatchesOfOneFolderShareItsHostPath) {
    HeadlessConsole console;
    CreateResultList();
    const std::string folder = "/data/c/" + std::string(100, 'f');
    const auto blockOf = [&](char drive, const std::string& host, const std::string& name) {
        const std::int32_t before = platform::HeapFreeBytes();
        AppendEntry(" x", MatchFolder{drive, host, 7}, name, 1);
        return before - platform::HeapFreeBytes();
    };
    const std::int32_t first = blockOf('C', folder, "A.TXT");
    const std::int32_t second = blockOf('C', folder, "B.TXT");
    const std::int32_t otherDrive = blockOf('D', folder, "C.TXT");
    const std::int32_t otherFolder = blockOf('D', folder + "x", "D.TXT");
    const std::int32_t unrelated = blockOf('D', "/elsewhere/" + std::string(100, 'e'), "E.TXT");
    EXPECT_GE(first - second, 100) << "the second match of the folder keeps no copy of it";
    EXPECT_LE(otherDrive, first - 100) << "the same path on another drive is front-coded whole";
    EXPECT_LE(otherFolder, first - 96) << "a neighbour keeps only what differs";
    EXPECT_GE(unrelated, first) << "less than a few shared bytes: the path kept whole";
    // A long run of neighbours: every ninth keeps its path whole again.
    std::vector<std::string> chain;
    for (int i = 0; i < 30; ++i) {
        chain.push_back("/elsewhere/" + std::string(100, 'e') + "/" + std::to_string(i));
        blockOf('D', chain.back(), "F.TXT");
    }
    CloseResultList();
    const auto entries = Forward();
    ASSERT_EQ(entries.size(), 5u + chain.size());
    EXPECT_EQ(EntryDir(entries[1]), "C:\\" + std::string(69, 'f'));
    EXPECT_EQ(EntryPath(entries[2]), "D:\\" + std::string(100, 'f') + "\\C.TXT");
    EXPECT_EQ(EntryHostPath(entries[3]), folder + "x/D.TXT");
    EXPECT_EQ(EntryHostFolder(entries[4]), "/elsewhere/" + std::string(100, 'e'));
    for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(EntryHostFolder(entries[5 + i]), chain[i]) << i;
}

}  // namespace

// T, U and I change every tag at once, Space one; records unlinked along the way and the
// list sorted in between. Each entry's tag and TagCount are held to a plain model after
// every step, through thousands of T and U so that the epochs come round many times.
TEST_F(ResultList, TagsFollowEveryKeyAsIfEachEntryWereSetInTurn) {
    HeadlessConsole console;
    CreateResultList();
    for (int i = 0; i < 60; ++i) Append("F" + std::to_string(59 - i), 1);
    CloseResultList();
    std::vector<FileEntry*> members = Forward();
    std::vector<bool> model(members.size(), false);
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % below;
    };
    for (int step = 0; step < 8000; ++step) {
        SCOPED_TRACE(step);
        // Mostly T and U, and each record toggled rarely, so that many of them keep a tag
        // set hundreds of epochs ago.
        const std::uint32_t action = next(10);
        if (action == 0 || action == 5) {
            TagAll();
            model.assign(model.size(), true);
        } else if (action == 1 || action == 6) {
            UntagAll();
            model.assign(model.size(), false);
        } else if (action == 2) {
            InvertTags();
            model.flip();
        } else if (action == 3 && !Sorted && step > 4000) {
            std::map<const FileEntry*, bool> tagOf;
            for (std::size_t i = 0; i < members.size(); ++i) tagOf[members[i]] = model[i];
            SortList();
            members = Forward();
            for (std::size_t i = 0; i < members.size(); ++i) model[i] = tagOf.at(members[i]);
        } else if (action == 4 && members.size() > 1 && next(20) == 0) {
            const std::size_t at = next(static_cast<std::uint32_t>(members.size()));
            UnlinkEntry(members[at], 1);
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(at));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (next(8) == 0) {
            const std::size_t at = next(static_cast<std::uint32_t>(members.size()));
            ToggleTag(members[at]);
            model[at] = !model[at];
        }
        std::vector<bool> seen;
        for (FileEntry* e : members) seen.push_back(IsTagged(e));
        ASSERT_EQ(seen, model);
        ASSERT_EQ(TagCount, static_cast<int>(std::count(model.begin(), model.end(), true)));
        ASSERT_EQ(FileCount, static_cast<int>(members.size()));
        ASSERT_EQ(LastEntry, members.back());
    }
}
