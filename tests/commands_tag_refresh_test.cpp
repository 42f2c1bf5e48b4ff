// The tag list refresh over a list built from real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/tag_refresh.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "support/deep_tree.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace fs = std::filesystem;

namespace {

class TagRefresh : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ResetProgramGlobals();
        MonoMode = GetParam();
    }
    void TearDown() override { ResetProgramGlobals(); }

    // Drive C's root, the test's folder: where Write puts its files.
    [[nodiscard]] MatchFolder RootFolder() const { return {'C', folder_.native(), folder_.native().size()}; }

    fs::path Write(const std::string& name, std::size_t size) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, size);  // sparse: large sizes cost nothing
        return path;
    }

    // The list as the search leaves it: one entry per file, in the given order.
    void BuildList(const std::vector<std::pair<std::string, std::size_t>>& files) {
        CreateResultList();
        for (const auto& [name, size] : files) {
            const fs::path path = Write(name, size);
            AppendEntry(FormatEntryLine(name, static_cast<std::int64_t>(size), 0, platform::AttrArchive),
                        RootFolder(), name, static_cast<std::int64_t>(size));
        }
        CloseResultList();
    }

    static std::vector<FileEntry*> Entries() {
        std::vector<FileEntry*> entries;
        for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) entries.push_back(e);
        return entries;
    }

    static void Tag(const std::vector<FileEntry*>& entries, std::initializer_list<int> which) {
        for (int i : which) {
            SetTag(entries[static_cast<std::size_t>(i)], true);
            ++TagCount;
        }
    }

    ScratchFolder scratch_{"velk-refresh"};
    const fs::path& folder_ = scratch_.Root();
};

TEST_P(TagRefresh, DropsGoneFilesAndRebuildsTheOthers) {
    HeadlessConsole console;
    // a.txt fills the whole size field: its first digit must not be lost when it leaves.
    BuildList(
        {{"a.txt", 12345678}, {"b.txt", 20}, {"c.txt", 30}, {"d.txt", 40}, {"e.txt", 50}, {"f.txt", 60}});
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 6u);
    Tag(entries, {0, 2, 3, 4, 5});
    const std::string untaggedLine = entries[1]->Line.Str();

    fs::remove(folder_ / "a.txt");                     // first, tagged: leaves
    fs::remove(folder_ / "b.txt");                     // untagged: stays as it was
    fs::rename(folder_ / "c.txt", folder_ / "g.txt");  // renamed: leaves, new name not added
    fs::remove(folder_ / "d.txt");                     // next to the renamed one: leaves too
    Write("e.txt", 5000);                              // grown: stays with its new size
    fs::remove(folder_ / "f.txt");                     // last: leaves

    RefreshTagList();

    const auto left = Entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], entries[1]);
    EXPECT_EQ(left[1], entries[4]);
    EXPECT_EQ(left[0]->Prev, nullptr);
    EXPECT_EQ(left[1]->Prev, left[0]);
    EXPECT_EQ(left[1]->Next, nullptr);
    EXPECT_EQ(FileCount, 2);
    EXPECT_EQ(TagCount, 1);
    EXPECT_EQ(TotalBytes, 20 + 50);  // the size the search counted, not the new one
    EXPECT_EQ(left[0]->Line.View(), untaggedLine);
    platform::FindRecord now;
    ASSERT_EQ(platform::FindFirstHost(EntryHostPath(left[1]), platform::AttrAll, now), platform::DosOk);
    EXPECT_EQ(left[1]->Line.View(), FormatEntryLine("e.txt", 5000, now.Time(), now.Attr()));

    // Removed later, the entry takes the size its line now shows off the total.
    fs::remove(folder_ / "e.txt");
    RefreshTagList();
    EXPECT_EQ(Entries(), std::vector<FileEntry*>{entries[1]});
    EXPECT_EQ(TotalBytes, 20 + 50 - 5000);
    EXPECT_EQ(TagCount, 0);
}

TEST_P(TagRefresh, EndsTheProgramWhenNoFileIsLeft) {
    HeadlessConsole console({KeyEnter});
    BuildList({{"a.txt", 1}, {"b.txt", 2}});
    Tag(Entries(), {0, 1});
    fs::remove(folder_ / "a.txt");
    fs::remove(folder_ / "b.txt");

    int code = -1;
    try {
        RefreshTagList();
    } catch (const platform::ProgramHalt& halt) {
        code = halt.Code;
    }
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(console.ScreensAtKeys().empty());
    EXPECT_EQ(TextAt(console.ScreensAtKeys().back(), 14, 11, 18), "All files removed!");
    EXPECT_EQ(FileCount, 0);
}

TEST_P(TagRefresh, AFilePastTheHostPathLimitStays) {
    const std::string deep =
        deep_tree::MakeDeepFile(folder_.string(), std::string(200, 'r'), 22, "DEEP.TXT", "12345");
    ASSERT_GT(deep.size(), 4095u);
    HeadlessConsole console;  // a fresh heap for the list
    CreateResultList();
    const std::string deepFolder = fs::path(deep).parent_path().string();
    AppendEntry(FormatEntryLine("DEEP.TXT", 1, 0, platform::AttrArchive),
                MatchFolder{'C', deepFolder, folder_.native().size()}, "DEEP.TXT", 1);
    CloseResultList();
    Tag(Entries(), {0});

    RefreshTagList();
    ASSERT_EQ(FileCount, 1);
    EXPECT_EQ(FirstEntry->Line.Str().substr(MonoMode ? 13 : 14, 8), "       5")
        << "rebuilt from the file as it is now";
}

TEST_P(TagRefresh, ALookupThatFailsForAnotherReasonKeepsTheEntry) {
    HeadlessConsole console;  // a fresh heap for the list
    BuildList({{"kept.txt", 10}, {"gone.txt", 20}});
    fs::remove(folder_ / "gone.txt");
    const std::vector<FileEntry*> entries = Entries();
    Tag(entries, {0, 1});
    const std::string keptLine = entries[0]->Line.Str();

    // No descriptor can be opened: every lookup fails with "too many open files".
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    RefreshTagList();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(FileCount, 2) << "neither lookup said the file is gone";
    EXPECT_EQ(TagCount, 2);
    EXPECT_EQ(entries[0]->Line.Str(), keptLine);

    RefreshTagList();
    EXPECT_EQ(FileCount, 1) << "the missing one goes once it can be looked up";
    EXPECT_EQ(FirstEntry, entries[0]);
}

INSTANTIATE_TEST_SUITE_P(Presentations, TagRefresh, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Monochrome" : "Colour"; });

}  // namespace
