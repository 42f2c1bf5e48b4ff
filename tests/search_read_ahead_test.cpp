// The walk with folders read ahead by worker threads against the walk reading every folder
// itself: the same list, entry by entry, also when folders vanish, become unreadable or are
// swapped while the tree is walked; and a break or lack of memory in the middle of a large
// read-ahead ends it at once, with no worker left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/heap.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_tuning.hpp"
#include "platform/dos/usable_cores.hpp"
#include "platform/terminal/terminal.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "search/tree_walk.hpp"
#include "shell/presentation.hpp"
#include "shell/startup.hpp"
#include "support/child_process.hpp"
#include "support/drive_fixture.hpp"
#include "support/host_order.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"
#include "support/read_ahead_threads.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int ManyWorkers = 8;

// The read-ahead's descriptors are a quarter of those the process may open: with this many
// spare, its lead over the walk stays at about 40 folders however busy the machine, and the
// folders read tell a read-ahead that stops at once from one that reads on.
constexpr int ShortLead = 4 * 40;

void MakeFile(const fs::path& path, std::size_t size = 3) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// What a tree test does to the tree right after a folder was read (on whichever thread read
// it): the folders it names are changed before the walk can go into them.
struct Change {
    std::string ListedFolder;  // relative to the drive
    void (*Apply)(const fs::path& folder);
};
// A worker still in a reading when its walk ended calls the hooks after it: what they read
// of the running case is taken under this lock, which SetUp and TearDown hold to change it.
std::mutex CaseLock;
fs::path DriveRoot;           // the drive of the running case
std::vector<Change> Changes;  // the running case's changes
std::atomic<int> FoldersListed{0};
std::atomic<int> BreakAfterFolders{0};  // 0: never
std::atomic<int> SlowAfterFolders{0};   // each later listing takes a while; 0: never
std::atomic<int> SlowListingMillis{2};  // how long
std::thread::id WalkThread;
std::atomic<int> FoldersReadByWorkers{0};

void OnFolderListed(std::string_view hostFolder) {
    const int listed = ++FoldersListed;
    {
        const std::lock_guard<std::mutex> held(CaseLock);
        if (std::this_thread::get_id() != WalkThread) ++FoldersReadByWorkers;
        for (const Change& change : Changes) {
            if (fs::path(hostFolder) == DriveRoot / change.ListedFolder)
                change.Apply(DriveRoot / change.ListedFolder);
        }
    }
    if (BreakAfterFolders != 0 && listed == BreakAfterFolders) platform::RequestBreak();
}

// Slow readings are slow on the thread that reads, before it takes any lock, as a slow
// disk would be.
void OnAfterReading(std::string_view) {
    if (SlowAfterFolders != 0 && FoldersListed.load() >= SlowAfterFolders)
        std::this_thread::sleep_for(std::chrono::milliseconds(SlowListingMillis.load()));
}

class ReadAhead : public ::testing::Test {
public:
    void SetUp() override {
        const std::lock_guard<std::mutex> held(CaseLock);
        DriveRoot = base_ / "C";
        fs::create_directories(DriveRoot);
        ResetProgramGlobals();
        Filespec = "*.TXT";
        Changes.clear();
        FoldersListed = 0;
        FoldersReadByWorkers = 0;
        WalkThread = std::this_thread::get_id();
        BreakAfterFolders = 0;
        SlowAfterFolders = 0;
        SlowListingMillis = 2;
        platform::dos::SetFolderListedHook(OnFolderListed);
        platform::dos::SetAfterReadingHook(OnAfterReading);
    }
    void TearDown() override {
        platform::dos::ReadAheadWorkersEnded(std::chrono::seconds(10));  // none left for the next case
        const std::lock_guard<std::mutex> held(CaseLock);
        platform::dos::SetFolderListedHook(nullptr);
        platform::dos::SetAfterReadingHook(nullptr);
        platform::dos::SetReadAheadWorkers(-1);
        platform::HeapError = nullptr;
        platform::ClearBreak();
        ResetProgramGlobals();
    }

    void StartDrive() { drives_.Start(scratch_.Setting("C=@/C")); }

    // One walk of drive C with the given workers: every entry of the closed list as text.
    static std::vector<std::string> WalkWith(int workers) {
        platform::dos::SetReadAheadWorkers(workers);
        ResetResultList();
        CreateResultList();
        EXPECT_EQ(platform::ChangeDirectory("C:\\"), 0);
        SearchedDrives[0] = 'C';
        SearchDirectory("");
        WalkTree("");
        CloseResultList();
        std::vector<std::string> entries;
        if (FileCount == 0) return entries;
        for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) {
            entries.push_back(EntryDir(e) + "|" + e->Line.Str() + "|" + EntryHostPath(e));
        }
        return entries;
    }

    ScratchFolder scratch_{"velk-ahead"};
    const fs::path& base_ = scratch_.Root();
    DriveSetting drives_;  // after scratch_: put back before the folder goes
};

// A tree of a few levels where each folder has files that match and files that do not; the
// changes are made below "w" once it was read, before the walk goes into its subfolders.
void MakeTree(const fs::path& root) {
    for (const char* folder : {"top", "w", "w/a", "w/a/deep", "w/b", "w/b/b1", "w/c", "w/c/c1", "w/d", "w/e",
                               "w/f", "w/g", "w/g/g1", "w/h", "w/h/h1", "w/.hidden", "w/n", "z"}) {
        const fs::path at = root / folder;
        MakeFile(at / "one.txt", 5);
        MakeFile(at / "two.TXT", 7);
        MakeFile(at / "skip.dat");
    }
    MakeFile(root / "top.txt");
    MakeFile(root.parent_path() / "outside" / "OUT.TXT");
}

void Remove(const fs::path& w) {
    fs::remove_all(w / "b");
    fs::remove_all(w / "c" / "c1");  // below a folder not read yet
}
void MakeUnreadable(const fs::path& w) {
    ::chmod((w / "d").c_str(), 0);
    ::chmod((w / "h" / "h1").c_str(), 0);
}
void SwapForLink(const fs::path& w) {
    fs::rename(w / "e", w / "e.moved");
    fs::create_directory_symlink(w.parent_path().parent_path() / "outside", w / "e");
}
void SwapFolders(const fs::path& w) {
    ::renameat2(AT_FDCWD, (w / "f").c_str(), AT_FDCWD, (w / "g").c_str(), RENAME_EXCHANGE);
}
void ReplaceByAFile(const fs::path& w) {
    fs::remove_all(w / "n");
    MakeFile(w / "n");
}
void RemoveDeepFolder(const fs::path& a) { fs::remove_all(a / "deep"); }

struct TreeCase {
    const char* Name;
    std::vector<Change> Changes;
};

// Runs the case in a child process (as an ordinary user when the tests run as root, so that
// a folder without permissions cannot be read): both walks there, and what differs back.
std::string CompareInChild(const TreeCase& treeCase, const fs::path& base) {
    const ChildOutcome outcome = RunInChild([&] {
        std::string report;
        if (::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(base)) {
                [[maybe_unused]] int ignored = ::lchown(entry.path().c_str(), 65534, 65534);
            }
            [[maybe_unused]] int ignored = ::chown(base.c_str(), 65534, 65534);
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(77);
        }
        std::vector<std::vector<std::string>> runs;
        // Each walk as the other: openat2 or a check after the open; listings' inodes proof or not.
        for (const std::string way :
             {"in drive: ", "checked: ", "in drive, unproven: ", "checked, unproven: "}) {
            platform::dos::AllowOpensInDrive(way.starts_with("in drive"));
            platform::dos::TrustListingInodes(way.find("unproven") == std::string::npos);
            for (int workers : {0, ManyWorkers}) {
                // The same tree for each run: made afresh, then changed while it is walked.
                fs::remove_all(DriveRoot);
                MakeTree(DriveRoot);
                Changes = treeCase.Changes;
                platform::StartDosServices();
                HeadlessConsole console;
                runs.push_back(ReadAhead::WalkWith(workers));
                ::chmod((DriveRoot / "w" / "d").c_str(), 0755);
                ::chmod((DriveRoot / "w" / "h" / "h1").c_str(), 0755);
            }
            if (runs[0].size() < 10)
                report += way + "the walk found too little: " + std::to_string(runs[0].size()) + "\n";
            for (std::size_t i = 0; i < std::max(runs[0].size(), runs[1].size()); ++i) {
                const std::string own = i < runs[0].size() ? runs[0][i] : "(none)";
                const std::string ahead = i < runs[1].size() ? runs[1][i] : "(none)";
                if (own != ahead)
                    report +=
                        way + "entry " + std::to_string(i) + ": " + own + " / read ahead: " + ahead + "\n";
            }
            runs.clear();
        }
        platform::dos::AllowOpensInDrive(true);
        return report;
    });
    if (outcome.ExitCode == 77) return "skip";
    if (outcome.ExitCode != 0) return "the child did not end normally";
    return outcome.Report;
}

TEST_F(ReadAhead, TheSameListEntryByEntryAsReadingEachFolderInTurn) {
    StartDrive();
    const TreeCase cases[] = {
        {"unchanged", {}},
        {"folders vanish", {{"w", Remove}, {"w/a", RemoveDeepFolder}}},
        {"folders become unreadable", {{"w", MakeUnreadable}}},
        {"a folder swapped for a link out of the drive", {{"w", SwapForLink}}},
        {"two folders swapped", {{"w", SwapFolders}}},
        {"a folder replaced by a file", {{"w", ReplaceByAFile}}},
    };
    for (const TreeCase& treeCase : cases) {
        const std::string report = CompareInChild(treeCase, base_);
        if (report == "skip") GTEST_SKIP() << "cannot change to an ordinary user here";
        EXPECT_EQ(report, "") << treeCase.Name;
    }
}

TEST_F(ReadAhead, WorkersStopWithTheWalkAndTheListIsWhole) {
    for (int i = 0; i < 300; ++i)
        MakeFile(DriveRoot / ("f" + std::to_string(i / 30)) / std::to_string(i) / "x.txt");
    StartDrive();
    HeadlessConsole console;
    const std::vector<std::string> found = WalkWith(ManyWorkers);
    EXPECT_EQ(found.size(), 300u);
    EXPECT_GT(FoldersReadByWorkers.load(), 0) << "no folder was read ahead";
    EXPECT_EQ(WorkersLeftAfterAWhile(), 0) << "a worker outlived the walk";
}

// A tree of many folders whose reading becomes slow once the walk is under way.
void MakeWideTree(const fs::path& root, int folders, int filesEach) {
    for (int d = 0; d < folders; ++d) {
        const fs::path folder = root / ("dir" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < filesEach; ++f) MakeFile(folder / ("file" + std::to_string(f) + ".txt"), 0);
        for (int s = 0; s < 20; ++s) fs::create_directories(folder / ("sub" + std::to_string(s)));
    }
}

TEST_F(ReadAhead, ABreakInTheMiddleEndsAtOnceWithNoWorkerLeft) {
    constexpr int Folders = 60;
    MakeWideTree(DriveRoot, Folders, 2);
    StartDrive();
    HeadlessConsole console;
    BreakAfterFolders = 40;
    SlowAfterFolders = 40;
    const DescriptorLimit shortLead(ShortLead);
    int code = 0;
    try {
        WalkWith(ManyWorkers);
    } catch (const platform::ProgramHalt& halt) {
        code = halt.Code;
    }
    EXPECT_EQ(code, 255);
    EXPECT_EQ(WorkersLeftAfterAWhile(), 0) << "a worker outlived the break";
    EXPECT_LT(FoldersListed.load(), Folders * 21 / 2) << "the rest of the read-ahead was read before the end";
}

TEST_F(ReadAhead, RunningOutOfMemoryStopsTheWorkersAtOnce) {
    constexpr int Folders = 60;
    MakeWideTree(DriveRoot, Folders, 200);  // far more matches than the heap holds
    StartDrive();
    HeadlessConsole console({KeyEnter, KeyEnter});
    platform::HeapError = [](std::uint16_t) {
        OutOfMemory = true;
        return 1;
    };
    SlowAfterFolders = 1;
    const DescriptorLimit shortLead(ShortLead);
    WalkWith(ManyWorkers);
    EXPECT_TRUE(OutOfMemory);
    EXPECT_EQ(console.ScreensAtKeys().size(), 1u);
    EXPECT_EQ(WorkersLeftAfterAWhile(), 0);
    EXPECT_LT(FoldersListed.load(), Folders * 21 / 2) << "the read-ahead went on after memory ran short";
}

// A reading held up for good on a worker, as in a folder of a remote disk that no longer
// answers: HangFolder is held until the test lets it go, and the reading of WaitFolder
// waits (a while at most) until a worker is in it.
std::mutex HeldUpLock;
std::condition_variable HeldUpChanged;
std::string HangFolder;     // set before the walk
std::string WaitFolder;     // set before the walk
bool HangEntered = false;   // under HeldUpLock
bool HangReleased = false;  // under HeldUpLock

void OnReadingHeldUp(std::string_view hostFolder) {
    std::unique_lock<std::mutex> lock(HeldUpLock);
    if (hostFolder == HangFolder && std::this_thread::get_id() != WalkThread) {
        HangEntered = true;
        HeldUpChanged.notify_all();
        HeldUpChanged.wait(lock, [] { return HangReleased; });
    } else if (hostFolder == WaitFolder) {
        HeldUpChanged.wait_for(lock, std::chrono::seconds(5), [] { return HangEntered; });
    }
}

void ReleaseHang() {
    std::lock_guard<std::mutex> lock(HeldUpLock);
    HangReleased = true;
    HeldUpChanged.notify_all();
}

// A folder whose listing came late (its worker was slow) while the others filled the window
// with its later siblings: the walk reaches its subfolders before any of those siblings,
// and the workers read them ahead of it though the window is still full of folders
// further on (the walk had read each of them itself, the workers paused until it got to
// the siblings).
std::string LateFolder;  // set before the walk
std::atomic<int> LateSubfoldersByWalk{0};
std::atomic<int> LateSubfoldersByWorkers{0};
std::atomic<bool> LateOnAWorker{false};

void OnReadingLateFolder(std::string_view hostFolder) {
    const bool onWalk = std::this_thread::get_id() == WalkThread;
    if (hostFolder == LateFolder && !onWalk) {
        LateOnAWorker = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else if (fs::path(hostFolder).parent_path() == LateFolder) {
        ++(onWalk ? LateSubfoldersByWalk : LateSubfoldersByWorkers);
        // The walk reads slower than the workers it could wake.
        if (onWalk) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

TEST_F(ReadAhead, AFolderListedLateIsReadAheadThoughTheWindowIsFullOfFoldersFurtherOn) {
    constexpr int Siblings = 60;
    constexpr int LateSubfolders = 100;
    for (int d = 0; d < Siblings; ++d) MakeFile(DriveRoot / ("dir" + std::to_string(d)) / "one.txt");
    const std::vector<std::string> order = NamesInHostOrder(DriveRoot.string());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(Siblings));
    LateFolder = (DriveRoot / order.front()).string();
    for (int s = 0; s < LateSubfolders; ++s)
        MakeFile(fs::path(LateFolder) / ("sub" + std::to_string(s)) / "two.txt");
    StartDrive();
    HeadlessConsole console;
    platform::dos::SetAfterReadingHook(OnReadingLateFolder);
    std::vector<std::string> entries;
    // The walk may get to the late folder before a worker does and read it itself: then
    // again.
    for (int attempt = 0; attempt < 5 && !LateOnAWorker; ++attempt) {
        LateSubfoldersByWalk = 0;
        LateSubfoldersByWorkers = 0;
        const DescriptorLimit shortLead(ShortLead);  // a window of some 40 folders
        ASSERT_TRUE(shortLead.Lowered());
        entries = WalkWith(ManyWorkers);
    }
    ASSERT_TRUE(LateOnAWorker) << "no worker read the late folder";
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(Siblings + LateSubfolders));
    EXPECT_EQ(LateSubfoldersByWalk + LateSubfoldersByWorkers, LateSubfolders);
    EXPECT_GE(LateSubfoldersByWorkers.load(), LateSubfolders / 2)
        << "the walk read " << LateSubfoldersByWalk.load() << " of the late folder's subfolders itself";
}

// Memory runs out before the walk gets to a folder that a worker is held up in: the walk
// ends at once, with "OUT OF MEMORY!" and the list, and never waits for that worker.
TEST_F(ReadAhead, AWorkerHeldUpInAFolderNeverHoldsUpTheWalk) {
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 200; ++f)
            MakeFile(DriveRoot / ("dir" + std::to_string(d)) / ("file" + std::to_string(f) + ".txt"), 0);
    }
    // Memory runs out about two thirds of the way: the last folder is never entered.
    const std::vector<std::string> order = NamesInHostOrder(DriveRoot.string());
    ASSERT_EQ(order.size(), 30u);
    WaitFolder = (DriveRoot / order.front()).string();
    HangFolder = (DriveRoot / order.back() / "hang").string();
    MakeFile(fs::path(HangFolder) / "late.txt");
    StartDrive();
    HeadlessConsole console({KeyEnter, KeyEnter});
    platform::HeapError = [](std::uint16_t) {
        OutOfMemory = true;
        return 1;
    };
    HangEntered = false;
    HangReleased = false;
    platform::dos::SetAfterReadingHook(OnReadingHeldUp);
    std::future<std::size_t> walk = std::async(std::launch::async, [] {
        WalkThread = std::this_thread::get_id();
        return WalkWith(ManyWorkers).size();
    });
    const bool ended = walk.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const bool held = [] {
        std::lock_guard<std::mutex> lock(HeldUpLock);
        return HangEntered;
    }();
    ReleaseHang();  // a walk still waiting for the worker ends now
    const std::size_t found = walk.get();
    EXPECT_TRUE(held) << "no worker went into the folder that holds it up";
    EXPECT_TRUE(ended) << "the walk waited for the worker held up in a folder";
    EXPECT_TRUE(OutOfMemory);
    EXPECT_EQ(console.ScreensAtKeys().size(), 1u) << "\"OUT OF MEMORY!\" was not shown once";
    EXPECT_GT(found, 1000u);
    EXPECT_EQ(WorkersLeftAfterAWhile(), 0);
}

// The sanitizers' runtime tests memory through a pipe of its own: with every descriptor of
// the process taken, those tests fail and report faults that are not there (a type check
// on a thread's start, seen here). The walks below run out of descriptors on purpose.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool DescriptorsMayRunOut = false;
#else
constexpr bool DescriptorsMayRunOut = true;
#endif

// With few descriptors allowed, or most of them taken by the rest of the process, the
// folders held ahead never take those the walk needs: every folder is listed, as when the
// walk reads each one itself.
TEST_F(ReadAhead, FewDescriptorsLeftLoseNoFolder) {
    if (!DescriptorsMayRunOut) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    constexpr std::size_t Files = 400;
    for (std::size_t i = 0; i < Files; ++i)
        MakeFile(DriveRoot / ("f" + std::to_string(i / 20)) / std::to_string(i % 20) / "x.txt");
    StartDrive();
    const ChildOutcome outcome = RunInChild([] {
        std::string report;
        platform::StartDosServices();
        HeadlessConsole console;
        const struct {
            int HeldElsewhere;  // descriptors the rest of the process holds during the walk
            int Spare;          // left free beyond those
        } cases[] = {{0, 30}, {0, 12}, {90, 10}};
        for (const auto& limits : cases) {
            std::vector<int> held;
            for (int i = 0; i < limits.HeldElsewhere; ++i) held.push_back(::open("/", O_PATH | O_CLOEXEC));
            const DescriptorLimit limit(limits.Spare);
            if (!limit.Lowered()) ::_exit(77);
            const std::vector<std::string> own = ReadAhead::WalkWith(0);
            const std::vector<std::string> ahead = ReadAhead::WalkWith(ManyWorkers);
            if (own.size() != Files || ahead != own)
                report += std::to_string(limits.HeldElsewhere) + " held, " + std::to_string(limits.Spare) +
                          " spare: " + std::to_string(own.size()) + " by the walk, " +
                          std::to_string(ahead.size()) + " read ahead" +
                          (own == ahead ? "" : ", not the same") + "\n";
            for (const int fd : held) ::close(fd);
        }
        return report;
    });
    if (outcome.ExitCode == 77) GTEST_SKIP() << "the descriptor limit cannot be lowered here";
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Report, "");
}

// Too few descriptors for the walk itself (a limit below what its depth needs, as with
// `ulimit -n 9`): the folder it cannot open ends the walk as a run-time fault of code 4,
// with workers or without, rather than being left out without a word.
TEST_F(ReadAhead, DescriptorsTooFewForTheWalkItselfEndItAsAFault) {
    if (!DescriptorsMayRunOut) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    for (const char* top : {"a", "b", "c"}) {
        fs::path folder = DriveRoot / top;
        for (int depth = 0; depth < 12; ++depth, folder /= "d" + std::to_string(depth))
            MakeFile(folder / "x.txt");
    }
    StartDrive();
    const ChildOutcome outcome = RunInChild([] {
        std::string report;
        platform::StartDosServices();
        HeadlessConsole console;
        for (const int spare : {40, 4}) {
            for (const int workers : {0, ManyWorkers}) {
                const DescriptorLimit limit(spare);
                if (!limit.Lowered()) ::_exit(77);
                std::size_t found = 0;
                std::string end = "no fault";
                try {
                    found = ReadAhead::WalkWith(workers).size();
                } catch (const platform::ProgramHalt& halt) {
                    end = "code " + std::to_string(halt.Code) +
                          (platform::ErrorAddr != nullptr ? " (fault)" : "");
                    found = FileCount;
                }
                // With 40 spare every file; with 4 every file or the fault, and the walk alone
                // cannot go deep enough then.
                const bool whole = end == "no fault" && found == 36;
                const bool fault = end == "code 4 (fault)";
                if (spare == 40 ? !whole : !(fault || (whole && workers > 0)))
                    report += std::to_string(spare) + " spare, " + std::to_string(workers) +
                              " workers: " + std::to_string(found) + " found, " + end + "\n";
                platform::ErrorAddr = nullptr;
            }
        }
        return report;
    });
    if (outcome.ExitCode == 77) GTEST_SKIP() << "the descriptor limit cannot be lowered here";
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Report, "");
}

// Growing the descriptor table while workers share it stalls every open of every thread
// for an RCU grace period: it is grown once, before the first worker starts, to hold all
// the read-ahead may open (a quarter of the process's limit, here 512, and more).
TEST_F(ReadAhead, TheDescriptorTableHoldsTheBudgetBeforeAnyWorkerStarts) {
    const ChildOutcome outcome = RunInChild([] {
        const struct rlimit files = {2048, 2048};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(77);
        const int before = DescriptorTableSize();
        if (before < 0 || before >= 512) ::_exit(77);  // nothing to tell here
        platform::dos::SetReadAheadWorkers(2);
        platform::dos::ReadAhead ahead(platform::dos::ReadAheadPlan{});
        const int after = DescriptorTableSize();
        return after >= 512 ? std::string() : "the table holds " + std::to_string(after) + " descriptors";
    });
    if (outcome.ExitCode == 77) GTEST_SKIP() << "the descriptor table cannot be read or is large already";
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Report, "");
}

// Listings that wait on the filesystem grow the workers to their most at once: a few that
// waited a couple of milliseconds tell, before many were measured (this tree has fewer
// folders than that); listings that only cost CPU time never grow them.
TEST_F(ReadAhead, AFewSlowListingsGrowTheWorkersAtOnce) {
    if (platform::dos::UsableCores() < 2) GTEST_SKIP() << "one core: no read-ahead";
    // 21 folders, fewer than are measured before many waits may grow the workers.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            MakeFile(DriveRoot / ("f" + std::to_string(i)) / ("g" + std::to_string(j)) / "one.txt");
    StartDrive();
    HeadlessConsole console;
    static std::atomic<int> mostWorkers{0};
    const auto walk = [](int slowAfter) {
        SlowAfterFolders = slowAfter;
        mostWorkers = 0;
        platform::dos::SetFolderListedHook([](std::string_view host) {
            OnFolderListed(host);
            const int now = WorkerThreads();
            for (int most = mostWorkers; now > most && !mostWorkers.compare_exchange_weak(most, now);) {
            }
        });
        FoldersListed = 0;
        WalkWith(-1);
        platform::dos::ReadAheadWorkersEnded(std::chrono::seconds(10));
        return mostWorkers.load();
    };
    // Long enough that the walk waits for them even in a slow build (a sanitizer's).
    SlowListingMillis = 20;
    const int fast = walk(0);
    EXPECT_LE(fast, static_cast<int>(platform::dos::UsableCores()));
    // On a loaded machine the walk may find every folder still unread and read it itself
    // before three workers are done with theirs: a few tries.
    int slow = 0;
    for (int tries = 0; tries < 3 && slow <= static_cast<int>(platform::dos::tuning::MostCpuWorkers); ++tries)
        slow = walk(1);
    EXPECT_GT(slow, static_cast<int>(platform::dos::tuning::MostCpuWorkers));
}

}  // namespace
