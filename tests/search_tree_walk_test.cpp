// The walk of a drive over fixture trees made under a temporary folder: order, the
// attribute rules, shown names, the status panel and directory line, and running out of
// memory; folders swapped for links, bind mounts, paths past the host's limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/frame.hpp"
#include "platform/console/heap.hpp"
#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/folder_walk.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_tuning.hpp"
#include "search/result_list.hpp"
#include "search/tree_walk.hpp"
#include "shell/presentation.hpp"
#include "shell/startup.hpp"
#include "support/child_process.hpp"
#include "support/deep_tree.hpp"
#include "support/drive_fixture.hpp"
#include "support/host_order.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace fs = std::filesystem;

namespace {

struct Found {
    std::string Name;  // as on disk
    std::string Dir;
    std::string Line;
    std::string HostFolder;
};

class TreeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramGlobals();
        Filespec = "*.TXT";
    }
    fs::path Drive(char letter) { return base_ / std::string(1, letter); }
    void File(char drive, const std::string& relative, std::size_t size = 3) {
        const fs::path path = Drive(drive) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    void Folder(char drive, const std::string& relative) { fs::create_directories(Drive(drive) / relative); }

    // The drive table over the drive folders made so far.
    void StartDrives(const std::string& letters) {
        std::string setting;
        for (char letter : letters) {
            fs::create_directories(Drive(letter));
            setting += std::string(setting.empty() ? "" : ";") + letter + "=" + Drive(letter).string();
        }
        drives_.Start(setting);
    }

    // What the search run does for one drive: its root current, its matches, its tree.
    static void WalkDrive(char letter) {
        ASSERT_EQ(platform::ChangeDirectory(std::string{letter, ':', '\\'}), 0);
        SearchedDrives[0] = letter;
        SearchDirectory("");
        WalkTree("");
    }

    // The closed list.
    static std::vector<Found> Results() {
        std::vector<Found> found;
        if (FileCount == 0) return found;
        for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
            found.push_back({EntryFileName(e), EntryDir(e), e->Line.Str(), EntryHostFolder(e)});
        }
        return found;
    }

    ScratchFolder scratch_{"velk-walk"};  // removed also when deeper than the path limit
    const fs::path& base_ = scratch_.Root();
    DriveSetting drives_;
};

bool Under(const std::string& dir, const std::string& ancestor) {
    if (ancestor.size() == 3) return dir.size() > 3;  // "C:\" holds everything else
    return dir.size() > ancestor.size() && dir.compare(0, ancestor.size(), ancestor) == 0 &&
           dir[ancestor.size()] == '\\';
}

TEST_F(TreeWalk, FindsEveryMatchDepthFirstWithTheAttributeRules) {
    File('C', "ROOT.TXT");
    File('C', "notes.txt");
    File('C', "image.png");
    File('C', "sub1/b.txt");
    File('C', "sub1/.hidden.txt");
    File('C', "sub1/readonly.txt");
    File('C', "sub1/deep/c.txt");
    File('C', "sub1/deep/deeper/d.txt", 1234);
    File('C', "sub2/e.txt");
    File('C', "sub2/long file name with blanks.txt");
    File('C', "python3.11/f.txt");          // a dotted directory is walked
    File('C', ".git/config.txt");           // a hidden directory is not entered
    File('C', ".X.TXT/g.txt");              // a hidden directory that matches: listed, not entered
    File('C', "caf\xC3\xA9/\xC3\xBC.txt");  // shown in CP437, kept as on disk
    Folder('C', "MATCH.TXT");               // a plain directory that matches: not listed
    File('C', "MATCH.TXT/h.txt");
    fs::create_directory_symlink(Drive('C') / "sub2", Drive('C') / "link.txt");  // no directory
    fs::permissions(Drive('C') / "sub1/readonly.txt", fs::perms::owner_read | fs::perms::group_read);
    StartDrives("C");

    HeadlessConsole console;
    CreateResultList();
    WalkDrive('C');
    CloseResultList();
    const auto found = Results();
    ASSERT_EQ(static_cast<int>(found.size()), FileCount);

    std::multiset<std::string> names;
    std::map<std::string, Found> byName;
    for (const Found& f : found) {
        names.insert(f.Name);
        byName[f.Name] = f;
    }
    EXPECT_EQ(names,
              (std::multiset<std::string>{"ROOT.TXT", "notes.txt", "b.txt", ".hidden.txt", "readonly.txt",
                                          "c.txt", "d.txt", "e.txt", "long file name with blanks.txt",
                                          "f.txt", ".X.TXT", "h.txt", "link.txt", "\xC3\xBC.txt"}));

    EXPECT_EQ(byName["ROOT.TXT"].Dir, "C:\\");
    EXPECT_EQ(byName["d.txt"].Dir, "C:\\sub1\\deep\\deeper");
    EXPECT_EQ(byName["f.txt"].Dir, "C:\\python3.11");
    EXPECT_EQ(byName["d.txt"].HostFolder, (Drive('C') / "sub1/deep/deeper").string());
    EXPECT_EQ(byName["ROOT.TXT"].HostFolder, Drive('C').string());
    const Found& accented = byName["\xC3\xBC.txt"];
    EXPECT_EQ(accented.Dir, "C:\\caf\x82");
    EXPECT_EQ(accented.Line.substr(1, 12), "\x81.txt       ");
    EXPECT_EQ(accented.HostFolder, (Drive('C') / "caf\xC3\xA9").string());
    EXPECT_EQ(byName["d.txt"].Line.substr(14, 8), "    1234");
    EXPECT_EQ(byName[".hidden.txt"].Line.substr(33), "A H  ");
    EXPECT_EQ(byName["readonly.txt"].Line.substr(33), "A  R ");
    EXPECT_EQ(byName[".X.TXT"].Line.substr(33), "DIR H");
    EXPECT_EQ(byName["link.txt"].Line.substr(33, 2), " S") << "a link to a folder is a system entry";
    EXPECT_EQ(byName["long file name with blanks.txt"].Line.substr(1, 12), "long fi~.txt");

    // Each directory's matches form one run, before the runs of its subdirectories; a
    // subtree, once left, is never come back to.
    std::vector<std::string> runs;
    for (const Found& f : found) {
        if (runs.empty() || runs.back() != f.Dir) runs.push_back(f.Dir);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            EXPECT_NE(runs[i], runs[j]) << "the matches of a directory are split";
            EXPECT_FALSE(Under(runs[i], runs[j])) << runs[i] << " comes before its ancestor " << runs[j];
            if (!Under(runs[j], runs[i])) {
                for (std::size_t k = j + 1; k < runs.size(); ++k) {
                    EXPECT_FALSE(Under(runs[k], runs[i]))
                        << "came back into " << runs[i] << " at " << runs[k];
                }
            }
        }
    }

    // Within one directory the host's order.
    std::vector<std::string> hostOrder;
    for (const auto& entry : fs::directory_iterator(Drive('C') / "sub1")) {
        if (entry.path().extension() == ".txt") hostOrder.push_back(entry.path().filename().string());
    }
    std::vector<std::string> sub1;
    for (const Found& f : found) {
        if (f.Dir == "C:\\sub1") sub1.push_back(f.Name);
    }
    EXPECT_EQ(sub1, hostOrder);
}

TEST_F(TreeWalk, StatusPanelAndDirectoryLine) {
    File('C', "A.TXT");  // a root without subdirectories
    const std::string longName(70, 'L');
    File('D', longName + "/x.txt", 10);
    File('E', "S/y.txt", 20);
    StartDrives("CDE");

    HeadlessConsole console;
    CreateResultList();
    PaintFrame();
    const std::string panelBefore = TextAt(console.Screen(), 8, 41, 39) + TextAt(console.Screen(), 9, 41, 39);
    WalkDrive('C');
    auto screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 8, 41, 39) + TextAt(screen, 9, 41, 39), panelBefore)
        << "a root without subdirectories leaves the panel untouched\n"
        << Dump(screen);
    EXPECT_EQ(TextAt(screen, 5, 3, 62), std::string(62, ' '));

    WalkDrive('D');
    screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 5, 3, 62), ("D:\\" + longName).substr(0, 62)) << Dump(screen);
    EXPECT_EQ(CharAt(screen, 5, 65), 179) << "the frame stays";
    EXPECT_TRUE(AttrsAre(screen, 5, 3, 62, 15));
    EXPECT_EQ(TextAt(screen, 8, 58, 3), "2  ");
    EXPECT_EQ(TextAt(screen, 9, 59, 10), "13 bytes  ");
    EXPECT_TRUE(AttrsAre(screen, 9, 59, 2, 15));
    EXPECT_TRUE(AttrsAre(screen, 9, 61, 8, 2));
    const std::string freeMemory = std::to_string(platform::HeapFreeBytes());
    EXPECT_EQ(TextAt(screen, 14, 58, static_cast<int>(freeMemory.size()) + 8), freeMemory + " bytes  ");

    WalkDrive('E');
    screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 5, 3, 62), "E:\\S" + std::string(58, ' ')) << "no leftovers of a longer line";
    EXPECT_EQ(TextAt(screen, 9, 59, 10), "33 bytes  ");
}

TEST_F(TreeWalk, RunningOutOfMemoryStopsStoringOnEveryDrive) {
    // Far more matches than 384000 bytes of records hold.
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 150; ++f)
            File('C', "dir" + std::to_string(d) + "/file" + std::to_string(f) + ".txt", 0);
    }
    File('D', "later.txt");
    File('D', "sub/later2.txt");
    StartDrives("CD");

    HeadlessConsole console({KeyEnter, KeyEnter, KeyEnter});
    platform::HeapError = [](std::uint16_t) {
        OutOfMemory = true;
        return 1;
    };
    CreateResultList();
    PaintFrame();
    WalkDrive('C');
    EXPECT_TRUE(OutOfMemory);
    EXPECT_EQ(console.ScreensAtKeys().size(), 1u) << "the message is shown once";
    EXPECT_EQ(TextAt(console.ScreensAtKeys()[0], 14, 13, 14), "OUT OF MEMORY!");
    const int count = FileCount;
    EXPECT_GT(count, 1000);
    EXPECT_LT(count, 40 * 150);
    EXPECT_LT(platform::HeapFreeBytes(), 400 + static_cast<std::int32_t>(sizeof(FileEntry)) + 200);

    WalkDrive('D');
    EXPECT_EQ(FileCount, count) << "nothing is stored afterwards";
    EXPECT_EQ(console.ScreensAtKeys().size(), 1u);
    CloseResultList();
    const auto found = Results();
    EXPECT_EQ(static_cast<int>(found.size()), count);
    EXPECT_EQ(LastEntry->Next, nullptr);
    EXPECT_EQ(EntryFileName(LastEntry), found.back().Name);
    EXPECT_EQ(TotalBytes, 0);
    platform::HeapError = nullptr;
}

// How many matches the heap holds before "OUT OF MEMORY!": files of 9-character names in
// numbered folders below one long folder, which makes every host path exactly the length
// given; many matches to a folder, or one alone in each.
struct Capacity {
    std::size_t HostPathLength;
    int FilesPerFolder;
    int AtLeast;
};
void PrintTo(const Capacity& c, std::ostream* out) {
    *out << c.HostPathLength << "-byte paths, " << c.FilesPerFolder << " to a folder";
}
class TreeWalkCapacity : public TreeWalk, public ::testing::WithParamInterface<Capacity> {};

TEST_P(TreeWalkCapacity, TheHeapHoldsThousandsOfMatches) {
    const Capacity c = GetParam();
    StartDrives("C");
    const std::string root = Drive('C').string();
    const std::size_t padding = c.HostPathLength - root.size() - std::string("//0000/F1000.TXT").size();
    const std::string deep(padding, 'p');
    for (int d = 0; d < 6000 / c.FilesPerFolder; ++d) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", d);
        const std::string folder = deep + "/" + number;
        Folder('C', folder);
        for (int f = 0; f < c.FilesPerFolder; ++f) {
            const fs::path path = Drive('C') / folder / ("F" + std::to_string(1000 + f) + ".TXT");
            ASSERT_EQ(path.string().size(), c.HostPathLength);
            std::ofstream{path};
        }
    }

    HeadlessConsole console({KeyEnter});
    CreateResultList();
    WalkDrive('C');
    ASSERT_TRUE(OutOfMemory) << "6000 matches do not fit";
    EXPECT_EQ(TextAt(console.ScreensAtKeys().at(0), 14, 13, 14), "OUT OF MEMORY!");
    EXPECT_GE(FileCount, c.AtLeast);
    std::printf("%zu-byte host paths, %d to a folder: %d matches before OUT OF MEMORY!\n", c.HostPathLength,
                c.FilesPerFolder, FileCount);
    CloseResultList();
    const auto found = Results();
    ASSERT_EQ(static_cast<int>(found.size()), FileCount);
    // Every record reads its whole path back, whatever it shares with its neighbours.
    for (const FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
        ASSERT_EQ(EntryHostPath(e).size(), c.HostPathLength);
        ASSERT_EQ(EntryHostPath(e).substr(0, root.size() + 1 + padding), root + "/" + deep);
    }
    const std::string lastFolder = fs::path(found.back().HostFolder).filename().string();
    EXPECT_EQ(found.back().Dir, ("C:\\" + deep + "\\" + lastFolder).substr(0, 72));
}

INSTANTIATE_TEST_SUITE_P(HostPaths, TreeWalkCapacity,
                         ::testing::Values(Capacity{60, 100, 3000}, Capacity{120, 100, 2500},
                                           Capacity{60, 1, 3000}, Capacity{120, 1, 2500}),
                         [](const auto& info) {
                             return std::to_string(info.param.HostPathLength) + "BytePaths" +
                                    std::to_string(info.param.FilesPerFolder) + "ToAFolder";
                         });

// A pattern with a folder part finds files in that folder below each folder walked: the
// folder text and the path are those of the folder that holds the file.
TEST_F(TreeWalk, APatternWithAFolderPartNamesTheFolderThatHoldsTheFile) {
    File('C', "SUB/A.TXT");
    File('C', "X/sub/B.TXT");
    StartDrives("C");
    Filespec = "SUB\\*.TXT";
    HeadlessConsole console;
    CreateResultList();
    WalkDrive('C');
    CloseResultList();
    ASSERT_EQ(FileCount, 2);
    EXPECT_EQ(EntryDir(FirstEntry), "C:\\SUB");
    EXPECT_EQ(EntryPath(FirstEntry), "C:\\SUB\\A.TXT");
    EXPECT_EQ(EntryDir(FirstEntry->Next), "C:\\X\\sub");
    EXPECT_EQ(EntryPath(FirstEntry->Next), "C:\\X\\sub\\B.TXT");
}

TEST_F(TreeWalk, AListedFolderHasNoSize) {
    File('C', "F.TXT", 5);
    Folder('C', ".D.TXT");                  // hidden: listed
    Folder('C', "sub/.E.TXT");              // also below the root
    File('C', "sub/.E.TXT/inside.txt", 7);  // not entered, so not counted
    StartDrives("C");

    HeadlessConsole console;
    CreateResultList();
    WalkDrive('C');
    CloseResultList();
    std::map<std::string, Found> byName;
    for (const Found& f : Results()) byName[f.Name] = f;
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(TotalBytes, 5);
    for (const char* folder : {".D.TXT", ".E.TXT"}) {
        EXPECT_EQ(byName[folder].Line.substr(14, 8), "       0") << folder;
        EXPECT_EQ(byName[folder].Line.substr(33), "DIR H") << folder;
    }
}

// A helper thread that swaps two host paths (RENAME_EXCHANGE) as fast as it can until
// it goes away.
class Swapper {
public:
    Swapper(fs::path a, fs::path b)
        : thread_([this, a = std::move(a), b = std::move(b)] {
              while (!stop_) {
                  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
              }
          }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    [[nodiscard]] long Swaps() const { return swaps_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

TEST_F(TreeWalk, AFolderSwappedForALinkNeverLeadsOutOfTheDrive) {
    // C:\sw is a real folder one moment and a link to a folder outside the drive the next.
    File('C', "sw/INSIDE.TXT");
    for (int i = 0; i < 8; ++i) File('C', "other" + std::to_string(i) + "/x.txt");
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "outside" / "SECRET.TXT") << "key";
    fs::create_directory_symlink(base_ / "outside", base_ / "parked");
    StartDrives("C");
    const std::string drive = Drive('C').string() + "/";

    HeadlessConsole console;
    const platform::HeapMarker mark = platform::HeapMark();
    int insideSeen = 0;
    {
        Swapper swapper(Drive('C') / "sw", base_ / "parked");
        // Half the walks with folders opened in the drive by the open itself (openat2), half
        // checked after the open (a host without it); each way also as on a filesystem whose
        // listings' inodes are no proof of identity (FUSE).
        for (int run = 0; run < 300; ++run) {
            platform::dos::AllowOpensInDrive(run % 2 == 0);
            platform::dos::TrustListingInodes(run % 4 < 2);
            FileCount = TagCount = 0;
            TotalBytes = 0;
            CreateResultList();
            WalkDrive('C');
            CloseResultList();
            for (const Found& f : Results()) {
                ASSERT_NE(f.Name, "SECRET.TXT") << "run " << run << ": an outside file listed as " << f.Dir;
                ASSERT_EQ((f.HostFolder + "/").compare(0, drive.size(), drive), 0) << f.HostFolder;
                insideSeen += f.Name == "INSIDE.TXT" ? 1 : 0;
            }
            platform::HeapReleaseToMark(mark);
        }
        EXPECT_GT(swapper.Swaps(), 300);
    }
    platform::dos::AllowOpensInDrive(true);
    platform::dos::TrustListingInodes(true);
    EXPECT_GT(insideSeen, 0) << "the folder is still walked while it is a folder";
}

TEST_F(TreeWalk, ABindMountInsideTheDriveIsAMountPointNotEntered) {
    File('C', "a.txt");
    Folder('C', "loop");
    StartDrives("C");
    Filespec = "*.*";

    // The mount lives in a private mount namespace of a child: it goes with the child.
    const ChildOutcome outcome = RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        const std::string root = Drive('C').string();
        if (::mount(root.c_str(), (root + "/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
        platform::StartDosServices();
        HeadlessConsole console;
        std::string report;
        // With folders opened in the drive by the open itself (openat2), then checked after
        // the open (a host without it), each also as where listings' inodes are no proof of
        // identity (FUSE): the same.
        for (const int way : {0, 1, 2, 3}) {
            platform::dos::AllowOpensInDrive(way % 2 == 0);
            platform::dos::TrustListingInodes(way < 2);
            FileCount = 0;
            TotalBytes = 0;
            CreateResultList();
            WalkDrive('C');
            CloseResultList();
            std::set<std::string> lines;  // host order aside
            for (const Found& f : Results())
                lines.insert(f.Name + "|" + f.Line.substr(33) + "|" + f.Dir + "\n");
            for (const std::string& line : lines) report += line;
        }
        return report;
    });
    if (outcome.ExitCode == 77) GTEST_SKIP() << "mounting in a private mount namespace is not permitted here";
    ASSERT_EQ(outcome.ExitCode, 0);
    const std::string& report = outcome.Report;
    std::string expected;
    for (int way = 0; way < 4; ++way) expected += "a.txt|A    |C:\\\nloop|DIRS |C:\\\n";
    EXPECT_EQ(report, expected) << "listed as a mount point, its files not twice";
}

TEST_F(TreeWalk, AFolderOfSeveralPartsGivesEveryEntryOnceInTheFoldersOrder) {
    // Two and a half parts, with subfolders in each that the walk goes into and back out of
    // while the big folder's enumeration is halfway through a part.
    const std::size_t count = platform::dos::tuning::ListingPartEntries * 5 / 2;
    int subfolders = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 1500 == 700) {
            File('C', "big/sub" + std::to_string(i) + "/IN.TXT");
            ++subfolders;
        } else {
            File('C', "big/f" + std::to_string(i) + ".txt", 0);
        }
    }
    StartDrives("C");
    const std::vector<std::string> hostOrder = NamesInHostOrder((Drive('C') / "big").string());
    ASSERT_EQ(hostOrder.size(), count);

    HeadlessConsole console;
    using namespace platform;
    for (const int workers : {0, 4}) {  // the walk alone, then with its read-ahead
        dos::SetReadAheadWorkers(workers);
        FolderWalk walk;
        ASSERT_EQ(walk.Start("C:\\BIG"), DosOk);
        walk.ReadAheadFor("*.TXT");
        std::vector<std::string> names;
        int inner = 0;
        FindRecord record;
        int result = FindFirstIn(walk, "*.*", AttrAll, record);
        for (; result == DosOk; result = FindNext(record)) {
            if (record.Name() == "." || record.Name() == "..") continue;
            names.emplace_back(record.Name());
            if (!record.IsPlainDirectory()) continue;
            ASSERT_EQ(walk.Enter(record.Listed()), DosOk) << record.Name();
            FindRecord in;
            for (int r = FindFirstIn(walk, "*.*", AttrAll, in); r == DosOk; r = FindNext(in))
                inner += in.Name() == "IN.TXT" ? 1 : 0;
            walk.Leave();
        }
        EXPECT_EQ(result, DosNoMoreFiles);
        EXPECT_EQ(names, hostOrder) << workers << " workers";
        EXPECT_EQ(inner, subfolders) << workers << " workers";
    }
    dos::SetReadAheadWorkers(-1);
}

TEST_F(TreeWalk, AFilePastTheHostPathLimitIsListedWithItsWholePath) {
    StartDrives("C");
    const std::string deep =
        deep_tree::MakeDeepFile(Drive('C').string(), std::string(200, 'd'), 22, "DEEP.TXT", "x");
    ASSERT_GT(deep.size(), 4095u);

    HeadlessConsole console;
    CreateResultList();
    WalkDrive('C');
    CloseResultList();
    ASSERT_EQ(FileCount, 1);
    EXPECT_EQ(EntryHostPath(FirstEntry), deep);
    EXPECT_EQ(EntryFileName(FirstEntry), "DEEP.TXT");
}

}  // namespace
