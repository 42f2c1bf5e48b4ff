// Find first / find next: attributes from the host, the mask, "." and "..", error codes,
// and the host resources each enumeration holds.
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_walk.hpp"
#include "platform/dos/read_ahead.hpp"
#include "support/child_process.hpp"
#include "support/deep_tree.hpp"
#include "support/drive_fixture.hpp"
#include "support/fifo.hpp"
#include "support/read_ahead_threads.hpp"

using namespace platform;

namespace {

// Every entry of one enumeration: name to attributes.
std::map<std::string, int> Enumerate(std::string_view pattern, std::uint8_t mask,
                                     int* firstResult = nullptr) {
    std::map<std::string, int> entries;
    FindRecord record;
    int result = FindFirst(pattern, mask, record);
    if (firstResult != nullptr) *firstResult = result;
    for (; result == DosOk; result = FindNext(record)) {
        EXPECT_EQ(record.IsPlainDirectory(), record.Attr() == AttrDirectory) << record.Name();
        entries[std::string(record.Name())] = record.Attr();
    }
    return entries;
}

// An entry as an enumeration delivers it, to hold two enumerations to each other.
struct FoundEntry {
    std::string Name;
    int Attributes;
    std::int64_t Size;
    std::uint32_t Time;
    bool operator==(const FoundEntry&) const = default;
};

FoundEntry Found(FindRecord& record) {
    return {std::string(record.Name()), record.Attr(), record.Size(), record.Time()};
}

}  // namespace

class Find : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        Make("c/top.txt", "top");
        Make("c/sub/plain.txt", "12345");
        Make("c/sub/.hidden", "h");
        Make("c/sub/locked.txt", "ro");
        std::filesystem::permissions(Host("c/sub/locked.txt"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        MakeFolder("c/sub/folder");
        MakeFolder("c/sub/.git");
        ASSERT_TRUE(MakeFifo(Host("c/sub/pipe")));
        std::filesystem::create_symlink("plain.txt", Host("c/sub/to-file"));
        std::filesystem::create_symlink("folder", Host("c/sub/to-folder"));
        std::filesystem::create_symlink("nothing-there", Host("c/sub/dangling"));
        StartWith("C=@/c", Host("c"));
    }
};

TEST_F(Find, AttributesComeFromTheHostEntries) {
    std::map<std::string, int> expected = {
        {".", AttrDirectory},
        {"..", AttrDirectory},
        {"plain.txt", AttrArchive},
        {".hidden", AttrArchive | AttrHidden},
        {"locked.txt", AttrArchive | AttrReadOnly},
        {"folder", AttrDirectory},
        {".git", AttrDirectory | AttrHidden},
        {"pipe", AttrSystem},
        {"to-file", AttrArchive},   // delivered as the file it leads to
        {"to-folder", AttrSystem},  // a link is never a directory
        {"dangling", AttrSystem},
    };
    EXPECT_EQ(Enumerate("\\SUB\\*.*", AttrAll), expected);

    FindRecord record;
    ASSERT_EQ(FindFirst("\\sub\\TO-FILE", AttrAll, record), DosOk);
    EXPECT_EQ(record.Size(), 5);  // the target's size
    EXPECT_EQ(record.HostPath(), Host("c/sub/to-file"));
    EXPECT_EQ(record.HostFolder(), Host("c/sub"));
}

TEST_F(Find, TheMaskKeepsOutHiddenSystemAndDirectoryEntries) {
    std::map<std::string, int> plain = {
        {"plain.txt", AttrArchive}, {"locked.txt", AttrArchive | AttrReadOnly}, {"to-file", AttrArchive}};
    EXPECT_EQ(Enumerate("\\SUB\\*.*", 0), plain);

    std::map<std::string, int> folders = plain;
    folders.insert({{".", AttrDirectory}, {"..", AttrDirectory}, {"folder", AttrDirectory}});
    EXPECT_EQ(Enumerate("\\SUB\\*", AttrDirectory), (std::map<std::string, int>{{".", AttrDirectory},
                                                                                {"..", AttrDirectory},
                                                                                {"folder", AttrDirectory},
                                                                                {"to-file", AttrArchive}}));
    EXPECT_EQ(Enumerate("\\SUB\\*.*", AttrDirectory), folders);
}

TEST_F(Find, DotEntriesOnlyOutsideTheRootAndOnlyForDirectoryMasks) {
    EXPECT_EQ(Enumerate("\\*.*", AttrAll),
              (std::map<std::string, int>{{"top.txt", AttrArchive}, {"sub", AttrDirectory}}));
    EXPECT_EQ(Enumerate("\\SUB\\*.TXT", AttrAll).count("."), 0u);  // the pattern must match them
    EXPECT_EQ(Enumerate("\\SUB\\*", AttrHidden).count("."), 0u);
    std::map<std::string, int> inSub = Enumerate("SUB\\*", AttrDirectory);
    EXPECT_EQ(inSub.count("."), 1u);
    EXPECT_EQ(inSub.count(".."), 1u);
}

TEST_F(Find, ErrorCodesAsDosGivesThem) {
    StartWith("C=@/c;E=", Host("c"));
    struct Case {
        const char* Pattern;
        int Error;
    };
    const Case cases[] = {
        {"\\SUB\\*.EXE", DosNoMoreFiles},    {"\\NOWHERE\\*.*", DosPathNotFound},
        {"\\TOP.TXT\\*.*", DosPathNotFound}, {"\\SUB\\A.B.C", DosFileNotFound},  // more than one dot
        {"Q:\\*.*", DosInvalidDrive},        {"E:\\*.*", DosInvalidDrive},
    };
    for (const Case& c : cases) {
        int result = -1;
        EXPECT_TRUE(Enumerate(c.Pattern, AttrAll, &result).empty()) << c.Pattern;
        EXPECT_EQ(result, c.Error) << c.Pattern;
    }
    FindRecord record;
    EXPECT_EQ(FindNext(record), DosNoMoreFiles);  // never started
    ASSERT_EQ(FindFirst("\\TOP.TXT", AttrAll, record), DosOk);
    EXPECT_EQ(FindNext(record), DosNoMoreFiles);
    EXPECT_EQ(FindNext(record), DosNoMoreFiles);
}

TEST_F(Find, FolderNamesInThePatternIgnoreCase) {
    MakeFolder("c/Sub2/Deeper");
    Make("c/Sub2/Deeper/Found.Txt");
    EXPECT_EQ(Enumerate("C:\\SUB2\\DEEPER\\*.TXT", AttrAll),
              (std::map<std::string, int>{{"Found.Txt", AttrArchive}}));
    EXPECT_EQ(Enumerate("/sub2/deeper/../DEEPER/found.txt", AttrAll).size(), 1u);
    // In every script, as the names themselves are matched.
    MakeFolder("c/Папка/Übung");
    Make("c/Папка/Übung/Список.txt");
    EXPECT_EQ(Enumerate("C:\\ПАПКА\\üBUNG\\*.TXT", AttrAll),
              (std::map<std::string, int>{{"Список.txt", AttrArchive}}));
}

TEST_F(Find, NestedEnumerationsKeepTheirOwnPlace) {
    FindRecord outer;
    std::vector<std::string> outerNames;
    int innerTotal = 0;
    for (int r = FindFirst("\\*.*", AttrAll, outer); r == DosOk; r = FindNext(outer)) {
        outerNames.emplace_back(outer.Name());
        FindRecord inner;
        for (int s = FindFirst("\\SUB\\*.*", AttrAll, inner); s == DosOk; s = FindNext(inner)) ++innerTotal;
    }
    EXPECT_EQ(outerNames.size(), 2u);
    EXPECT_EQ(innerTotal, 2 * 11);
}

TEST_F(Find, AbandonedEnumerationsLeaveNoDescriptorOpen) {
    int before = OpenDescriptors();
    {
        FindRecord reused;
        for (int i = 0; i < 20; ++i) ASSERT_EQ(FindFirst("\\SUB\\*.*", AttrAll, reused), DosOk);  // restarted
        std::vector<FindRecord> dropped(20);
        for (FindRecord& record : dropped) ASSERT_EQ(FindFirst("\\SUB\\*", AttrAll, record), DosOk);
        FindRecord moved = std::move(dropped.front());
        dropped.back() = std::move(moved);
        EXPECT_GT(OpenDescriptors(), before);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Find, OneHostPathIsLookedUpAsFindFirstDoes) {
    FindRecord record;
    ASSERT_EQ(FindFirstHost(Host("c/sub/locked.txt"), AttrAll, record), DosOk);
    EXPECT_EQ(record.Name(), "locked.txt");
    EXPECT_EQ(record.Attr(), AttrArchive | AttrReadOnly);
    EXPECT_EQ(record.Size(), 2);
    EXPECT_EQ(FindFirstHost(Host("c/sub/.hidden"), 0, record), DosFileNotFound);  // kept out by the mask
    EXPECT_EQ(FindFirstHost(Host("c/sub/gone.txt"), AttrAll, record), DosFileNotFound);
    EXPECT_EQ(FindFirstHost(Host("c/gone/x.txt"), AttrAll, record), DosPathNotFound);
}

TEST_F(Find, EntryPathsPastTheHostLimitAreLookedUpAndEntered) {
    const std::string deep =
        deep_tree::MakeDeepFile(Host("c"), std::string(200, 'd'), 22, "DEEP.TXT", "deep");
    ASSERT_GT(deep.size(), 4095u);
    const std::string folder = deep.substr(0, deep.rfind('/'));

    FindRecord record;
    ASSERT_EQ(FindFirstHost(deep, AttrAll, record), DosOk);
    EXPECT_EQ(record.Attr(), AttrArchive);
    EXPECT_EQ(record.Size(), 4);
    EXPECT_EQ(FindFirstHost(folder + "/GONE.TXT", AttrAll, record), DosFileNotFound);

    ASSERT_EQ(ChangeDirectoryToHostFolder(folder), DosOk);
    EXPECT_EQ(::access("DEEP.TXT", F_OK), 0) << "the host working directory is the deep folder";
    EXPECT_EQ(GetCurrentDirectory().size(), folder.size() - Host("c").size() + 2);
}

// A link is delivered as the file it leads to only when that file lies inside the drive;
// one leading out of it (as to /etc/shadow) shows the link's own size and date, and a link
// to a folder, inside or out, takes no room.
TEST_F(Find, ALinkShowsItsTargetOnlyInsideTheDrive) {
    Make("outside/big.txt", std::string(4000, 'b'));
    MakeFolder("outside/folder");
    struct Case {
        const char* Name;
        std::string Target;
        int Attr;
        std::int64_t Size;
    };
    const std::string outside = Host("outside/big.txt");
    const Case cases[] = {
        {"in-near", "plain.txt", AttrArchive, 5},
        {"in-up", "../top.txt", AttrArchive, 3},
        {"in-absolute", Host("c/sub/plain.txt"), AttrArchive, 5},
        {"in-chain", "in-up", AttrArchive, 3},
        {"out-up", "../../outside/big.txt", AttrSystem, 21},
        {"out-absolute", outside, AttrSystem, static_cast<std::int64_t>(outside.size())},
        {"out-chain", "out-up", AttrSystem, 6},
        {"out-past-root", "../sub/../../outside/big.txt", AttrSystem, 28},
        {"folder-link", "folder", AttrSystem, 0},
        {"to-outer-folder", Host("outside/folder"), AttrSystem, 0},
    };
    for (const Case& c : cases) std::filesystem::create_symlink(c.Target, Host("c/sub/") + c.Name);
    std::map<std::string, std::pair<int, std::int64_t>> listed;
    FindRecord record;
    for (int result = FindFirst("\\SUB\\*.*", AttrAll, record); result == DosOk; result = FindNext(record))
        listed[std::string(record.Name())] = {record.Attr(), record.Size()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(listed[c.Name], std::make_pair(c.Attr, c.Size));
        ASSERT_EQ(FindFirstHost(Host("c/sub/") + c.Name, AttrAll, record), DosOk);  // the look-up again
        EXPECT_EQ(std::make_pair(int{record.Attr()}, record.Size()), std::make_pair(c.Attr, c.Size));
    }
}

TEST_F(Find, AnEntryPathThroughALinkIsNotFollowed) {
    // An entry's kept path holds no link (the walk never goes through one); a folder on it
    // that became a link since then leads nowhere.
    Make("outside/secret.txt", "s");
    std::filesystem::create_directory_symlink(Host("outside"), Host("c/sub/swapped"));
    FindRecord record;
    EXPECT_EQ(FindFirstHost(Host("c/sub/swapped/secret.txt"), AttrAll, record), DosPathNotFound);
    EXPECT_EQ(ChangeDirectoryToHostFolder(Host("c/sub/swapped")), DosPathNotFound);
    EXPECT_EQ(ChangeDirectoryToHostFolder(Host("c/sub/to-folder")), DosPathNotFound);
    EXPECT_EQ(GetCurrentDirectory(), "C:\\") << "a failed change leaves the directory as it was";
}

TEST_F(Find, MountPointsOfOtherFilesystemsAreSystemDirectories) {
    struct stat rootInfo {
    }, procInfo{};
    ASSERT_EQ(::stat("/", &rootInfo), 0);
    ASSERT_EQ(::stat("/proc", &procInfo), 0);
    if (rootInfo.st_dev == procInfo.st_dev) GTEST_SKIP() << "/proc is not a separate filesystem here";
    StartWith("C=/", "/");
    std::map<std::string, int> top = Enumerate("\\PROC", AttrAll);
    EXPECT_EQ(top, (std::map<std::string, int>{{"proc", AttrDirectory | AttrSystem}}));
    FindRecord record;
    ASSERT_EQ(FindFirstHost("/proc", AttrAll, record), DosOk);
    EXPECT_EQ(record.Attr(), AttrDirectory | AttrSystem);
    EXPECT_EQ(Enumerate("\\PROC", AttrDirectory).size(), 0u);  // the walk never enters it
}

// A folder that became a mount point or a link after it was listed is never entered, both
// where the open itself stays in the drive (openat2's resolve rules) and where the host
// lacks them and the folder's identity is checked after the open.
TEST_F(Find, AFolderTurnedIntoAMountOrALinkAfterItsListingIsNotEntered) {
    MakeFolder("c/walk/stays");
    MakeFolder("c/walk/mounted");
    MakeFolder("c/walk/linked");
    Make("outside/SECRET.TXT", "key");
    const std::string outside = Host("outside");
    const std::string walkFolder = Host("c/walk");
    const ChildOutcome outcome = RunInChild([&] {
        // The mount lives in a private mount namespace of the child: it goes with the child.
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        std::string report;
        for (const bool inDrive : {true, false}) {
            dos::AllowOpensInDrive(inDrive);
            platform::StartDosServices();  // the mount table as it is before the mount
            FolderWalk walk;
            if (walk.Start("C:\\WALK") != DosOk) return std::string("no walk");
            std::map<std::string, ListedFolder> listed;
            FindRecord record;
            for (int result = FindFirstIn(walk, "*.*", AttrAll, record); result == DosOk;
                 result = FindNext(record))
                if (record.IsPlainDirectory()) listed[std::string(record.Name())] = record.Listed();
            if (::mount(outside.c_str(), (walkFolder + "/mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            std::filesystem::rename(walkFolder + "/linked", walkFolder + "/linked.was");
            std::filesystem::create_directory_symlink(outside, walkFolder + "/linked");
            for (const char* name : {"stays", "mounted", "linked"}) {
                const int code = walk.Enter(listed[name]);
                if (code == DosOk) walk.Leave();
                report += std::string(inDrive ? "in drive, " : "checked, ") + name + ": " +
                          std::to_string(code) + "\n";
            }
            ::umount((walkFolder + "/mounted").c_str());
            std::filesystem::remove(walkFolder + "/linked");
            std::filesystem::rename(walkFolder + "/linked.was", walkFolder + "/linked");
        }
        dos::AllowOpensInDrive(true);
        return report;
    });
    if (outcome.ExitCode == 77) GTEST_SKIP() << "mounting in a private mount namespace is not permitted here";
    ASSERT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Report,
              "in drive, stays: 0\nin drive, mounted: 3\nin drive, linked: 3\n"
              "checked, stays: 0\nchecked, mounted: 3\nchecked, linked: 3\n");
}

// A walk's folders read ahead for one pattern: the names were matched on the workers, and
// a record answers for that pattern and for any other exactly as matching the name does.
// A folder read ahead for a search leaves the links it does not match unread: each that an
// enumeration for another pattern delivers is what a plain enumeration shows, in and out of
// the drive, for every mask.
TEST_F(Find, ALinkInAFolderReadAheadForAnotherPatternIsWhatItIs) {
    Make("outside/big.txt", std::string(4000, 'b'));
    std::filesystem::create_symlink("../top.txt", Host("c/sub/up.txt"));
    std::filesystem::create_symlink(Host("outside/big.txt"), Host("c/sub/out.txt"));
    std::filesystem::create_symlink("up.txt", Host("c/sub/.chain"));
    const auto take = [](FindRecord& record, int first, std::vector<FoundEntry>& into) {
        for (int result = first; result == DosOk; result = FindNext(record))
            if (record.Name() != "." && record.Name() != "..") into.push_back(Found(record));
    };
    for (const std::uint8_t mask : {std::uint8_t{AttrAll}, std::uint8_t{0}, std::uint8_t{AttrHidden}}) {
        std::vector<FoundEntry> plain;
        FindRecord record;
        take(record, FindFirst("\\SUB\\*.*", mask, record), plain);
        ASSERT_GE(plain.size(), 4u);  // two of them links to files in the drive
        for (const int workers : {2, 1}) {
            SCOPED_TRACE(testing::Message() << "mask " << int{mask} << ", " << workers << " workers");
            dos::SetReadAheadWorkers(workers);
            FolderWalk walk;
            ASSERT_EQ(walk.Start("C:\\"), DosOk);
            walk.ReadAheadFor("*.ZQ9");
            ListedFolder sub;
            FindRecord folders;
            for (int result = FindFirstIn(walk, "*.*", AttrAll, folders); result == DosOk;
                 result = FindNext(folders))
                if (folders.Name() == "sub") sub = folders.Listed();
            ASSERT_EQ(walk.Enter(sub), DosOk);
            // The enumeration that takes the listing read ahead.
            std::vector<FoundEntry> walked;
            FindRecord entries;
            take(entries, FindFirstIn(walk, "*.*", mask, entries), walked);
            EXPECT_TRUE(walked == plain) << walked.size() << " entries against " << plain.size();
            walk.Leave();
        }
    }
    dos::SetReadAheadWorkers(-1);
}

TEST_F(Find, AWalkFolderReadAheadForOnePatternAnswersEveryPatternAsMatchingDoes) {
    Make("c/sub/PLAIN.TX", "x");
    Make("c/sub/noext", "x");
    MakeFolder("c/sub/dir.txt");
    dos::SetReadAheadWorkers(2);
    const std::vector<std::string> patterns = {"*.TXT", "*.*", "*", "P*.T?", "*.", "LOCKED.TXT", "A.B.C"};
    std::vector<DosPattern> compiled;
    for (const std::string& pattern : patterns) compiled.push_back(CompileDosPattern(pattern));
    auto expectSameAnswers = [&](FolderWalk& walk, int atLeast) {
        FindRecord record;
        int entries = 0;
        for (int result = FindFirstIn(walk, "*.*", AttrAll, record); result == DosOk;
             result = FindNext(record)) {
            ++entries;
            for (std::size_t i = 0; i < patterns.size(); ++i) {
                EXPECT_EQ(record.Matches(compiled[i]), MatchesDosPattern(patterns[i], record.Name()))
                    << record.Name() << " with " << patterns[i];
            }
        }
        EXPECT_GE(entries, atLeast);
    };
    {
        FolderWalk walk;
        ASSERT_EQ(walk.Start("C:\\"), DosOk);
        walk.ReadAheadFor("*.TXT");
        expectSameAnswers(walk, 2);
        FindRecord record;
        ListedFolder sub;
        for (int result = FindFirstIn(walk, "*.*", AttrAll, record); result == DosOk;
             result = FindNext(record)) {
            if (record.Name() == "sub") sub = record.Listed();
        }
        ASSERT_EQ(walk.Enter(sub), DosOk);
        expectSameAnswers(walk, 12);
        walk.Leave();
    }
    dos::SetReadAheadWorkers(-1);
}

// A search's enumeration gives what an enumeration of every entry gives, less the plain
// files that do not match: in the same order, with the same attributes and details,
// whether the folder was read ahead for that pattern, for another, or not at all, and in
// a folder read in parts.
TEST_F(Find, ASearchsEnumerationIsEveryEntryLessThePlainFilesThatDoNotMatch) {
    Make("c/sub/PLAIN.TX", "x");
    Make("c/sub/noext", "x");
    MakeFolder("c/sub/dir.txt");
    MakeFolder("c/sub/.git.txt");
    for (int i = 0; i < 5000; ++i) Make("c/big/f" + std::to_string(i) + (i % 7 == 0 ? ".txt" : ".dat"), "");
    for (int i = 0; i < 30; ++i) MakeFolder("c/big/d" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ""));
    // Three parts of plain files, searched for the one listed last: the parts before it hold
    // nothing a search takes.
    for (int i = 0; i < 9000; ++i) Make("c/huge/h" + std::to_string(i), "");
    // The folders compared, in the order the walk meets them (one it passes over is no
    // longer read ahead).
    const auto subfolders = [](FolderWalk& walk) {
        std::vector<ListedFolder> folders;
        FindRecord record;
        for (int result = FindFirstIn(walk, "*.*", AttrAll, record); result == DosOk;
             result = FindNext(record))
            if (record.Name() == "sub" || record.Name() == "big" || record.Name() == "huge")
                folders.push_back(record.Listed());
        return folders;
    };
    // Each folder's entries as a search takes them, and as the whole enumeration filtered.
    const auto compare = [&](std::string_view readAheadFor, int workers, std::string_view pattern) {
        const DosPattern compiled = CompileDosPattern(pattern);
        dos::SetReadAheadWorkers(workers);
        FolderWalk walk;
        ASSERT_EQ(walk.Start("C:\\"), DosOk);
        if (!readAheadFor.empty()) walk.ReadAheadFor(readAheadFor);
        const std::vector<ListedFolder> folders = subfolders(walk);
        ASSERT_EQ(folders.size(), 3u);
        for (const ListedFolder& folder : folders) {
            ASSERT_EQ(walk.Enter(folder), DosOk) << folder.Name;
            // The search first: it takes the listing read ahead.
            std::vector<FoundEntry> searched;
            FindRecord record;
            for (int result = FindSearchedIn(walk, compiled, record); result == DosOk;
                 result = FindNext(record)) {
                EXPECT_EQ(record.Matches(compiled), MatchesDosPattern(compiled, record.Name()))
                    << record.Name();
                searched.push_back(Found(record));
            }
            std::vector<FoundEntry> wanted;
            FindRecord all;
            for (int result = FindFirstIn(walk, "*.*", AttrAll, all); result == DosOk;
                 result = FindNext(all)) {
                if (all.Name() == "." || all.Name() == "..") continue;
                if ((all.Attr() & AttrDirectory) == 0 && !MatchesDosPattern(compiled, all.Name())) continue;
                wanted.push_back(Found(all));
            }
            EXPECT_GE(wanted.size(), folder.Name == "huge" ? 0u : 3u);
            EXPECT_TRUE(searched == wanted) << folder.Name << " read ahead for \"" << readAheadFor << "\" ("
                                            << workers << " workers), searched for " << pattern << ": "
                                            << searched.size() << " entries against " << wanted.size();
            walk.Leave();
        }
    };
    std::string lastOfHuge;
    {
        FolderWalk walk;
        ASSERT_EQ(walk.Start("C:\\HUGE"), DosOk);
        FindRecord record;
        for (int result = FindFirstIn(walk, "*.*", AttrAll, record); result == DosOk;
             result = FindNext(record))
            lastOfHuge = record.Name();
    }
    ASSERT_EQ(lastOfHuge.front(), 'h');
    for (const std::string& pattern :
         {std::string("*.TXT"), std::string("*.*"), std::string("P*.T?"), std::string("NONE"), lastOfHuge}) {
        compare(pattern, 2, pattern);
        compare("*.DAT", 2, pattern);
        compare("", 0, pattern);
    }
    dos::SetReadAheadWorkers(-1);
}

TEST(DosTime, PackedLocalTimeHeldToTheYearsDosShows) {
    const char* savedZone = std::getenv("TZ");
    std::string saved = savedZone != nullptr ? savedZone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        std::int64_t Seconds;
        std::uint32_t Packed;
    };
    const Case cases[] = {
        {0, 0x00210000},             // 1970: 1 January 1980 00:00
        {315532800, 0x00210000},     // 1980-01-01 00:00:00
        {1700000000, 0x576EB1AA},    // 2023-11-14 22:13:20
        {1700000001, 0x576EB1AA},    // odd seconds fall to the even one below
        {4354819199LL, 0xFF9FBF7D},  // 2107-12-31 23:59:59
        {5000000000LL, 0xFF9FBF7D},  // after 2107
        {-100, 0x00210000},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::PackDosTime(c.Seconds), c.Packed) << c.Seconds;
    // The same time again, in a zone set up since: packed for that zone, not as before.
    EXPECT_EQ(dos::PackDosTime(1700000000), 0x576EB1AAu);
    ::setenv("TZ", "XST-3", 1);
    ::tzset();
    EXPECT_EQ(dos::PackDosTime(1700000000), 0x576F09AAu);  // 2023-11-15 01:13:20
    EXPECT_EQ(dos::PackDosTime(1700000000), 0x576F09AAu);
    if (savedZone != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
