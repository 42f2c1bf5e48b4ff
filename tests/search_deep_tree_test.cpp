// Trees deeper than any stack: the walk finds every file the record's path limit allows,
// in the walk's order, on a small stack, with the read-ahead's workers and without; a
// match whose path passes the limit ends the search with a run-time fault, never silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/read_ahead.hpp"
#include "search/result_list.hpp"
#include "search/tree_walk.hpp"
#include "shell/startup_state.hpp"
#include "support/child_process.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

// Deeper than the recursion the walk once was could go on any thread's stack.
constexpr int ChainDepth = 30000;
constexpr int FileEvery = 5000;
// The stack the walk runs on here: far less than the main thread's usual 8 MB.
constexpr std::size_t SmallStack = 256 * 1024;
constexpr int SomeWorkers = 4;
// What the walk of that chain may take at most: the chain's paths once, not once a level
// (which would be about a gigabyte). About 9 MB are used.
constexpr long MostMemoryKb = 64 * 1024;
// The sanitizers' runtime keeps freed blocks and shadow memory of its own: there the
// process's peak says nothing of the walk's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MemoryIsTheWalks = false;
#else
constexpr bool MemoryIsTheWalks = true;
#endif

// Below folder, a chain of `depth` folders named "d"; the folder at each level that is a
// multiple of `every` holds the file L<level>.TXT. Returns the files in the walk's order.
std::vector<std::string> MakeChain(const std::string& folder, int depth, int every) {
    std::vector<std::string> files;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; fd >= 0 && level <= depth; ++level) {
        ::mkdirat(fd, "d", 0755);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        ::close(fd);
        fd = child;
        if (fd >= 0 && level % every == 0) {
            const std::string name = "L" + std::to_string(level) + ".TXT";
            const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0) files.push_back(name);
            ::close(file);
        }
    }
    if (fd >= 0) ::close(fd);
    return files;
}

// Runs body on a thread of its own with the given stack, and waits for it.
void OnStackOf(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class DeepTree : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramGlobals();
        Filespec = "*.TXT";
        drive_ = scratch_.MakeFolder("C");
    }
    void TearDown() override {
        platform::dos::SetReadAheadWorkers(-1);
        platform::ExitCode = 0;
        platform::ErrorAddr = nullptr;
        ResetProgramGlobals();
    }

    // Walks drive C as the search run does, with the given read-ahead workers.
    void WalkDriveC(int workers) {
        drives_.Start(scratch_.Setting("C=@/C"));
        platform::dos::SetReadAheadWorkers(workers);
        CreateResultList();
        ASSERT_EQ(platform::ChangeDirectory("C:\\"), 0);
        SearchedDrives[0] = 'C';
        SearchDirectory("");
        WalkTree("");
        CloseResultList();
    }

    static std::string FoundNames() {
        std::string names;
        if (FileCount == 0) return names;
        for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next)
            names += EntryFileName(entry) + " ";
        return names;
    }

    ScratchFolder scratch_{"velk-deep"};  // goes however deep the tree
    DriveSetting drives_;
    std::string drive_;
};

TEST_F(DeepTree, EveryFileOfAChainDeeperThanTheStackIsFoundInOrder) {
    const std::vector<std::string> files = MakeChain(drive_, ChainDepth, FileEvery);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(ChainDepth / FileEvery));
    std::string expected;
    for (const std::string& file : files) expected += file + " ";
    for (const int workers : {0, SomeWorkers}) {
        SCOPED_TRACE(workers == 0 ? "the walk alone" : "with workers");
        // In a child: a walk that runs out of stack ends it, not the test program.
        const ChildOutcome outcome = RunInChild([&] {
            std::string found;
            OnStackOf(SmallStack, [&] {
                HeadlessConsole console;
                WalkDriveC(workers);
                found = FoundNames();
            });
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            return std::to_string(usage.ru_maxrss) + "\n" + found;
        });
        EXPECT_EQ(outcome.ExitCode, 0) << "the walk did not come to its end";
        const std::size_t lineEnd = outcome.Report.find('\n');
        ASSERT_NE(lineEnd, std::string::npos);
        EXPECT_EQ(outcome.Report.substr(lineEnd + 1), expected);
        if (MemoryIsTheWalks) {
            EXPECT_LT(std::stol(outcome.Report.substr(0, lineEnd)), MostMemoryKb) << "kilobytes at most";
        }
    }
}

// A chain of 250-byte names down to a folder whose file's whole host path is exactly the
// longest a record keeps; a subfolder of it holds a file whose path is longer.
TEST_F(DeepTree, AFileAtThePathLimitIsFoundAndOnePastItEndsTheSearchWithAFault) {
    const std::string longName(250, 'n');
    const std::string atLimit = std::string(96, 'A') + ".TXT";
    std::string host = drive_;
    int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto down = [&](const std::string& name) {
        ::mkdirat(fd, name.c_str(), 0755);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
        host += "/" + name;
    };
    // The last folder's name makes up the length: between 1 and 251 bytes.
    const auto lastNameLength = [&] { return MaxEntryHostPath - host.size() - 1 - 1 - atLimit.size(); };
    while (lastNameLength() > 1 + longName.size()) down(longName);
    down(std::string(lastNameLength(), 'm'));
    ASSERT_EQ(host.size() + 1 + atLimit.size(), MaxEntryHostPath);
    ::close(::openat(fd, atLimit.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    down("s");
    const std::string pastLimit = std::string(96, 'P') + ".TXT";  // two bytes too long
    ::close(::openat(fd, pastLimit.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(fd);

    for (const int workers : {0, SomeWorkers}) {
        SCOPED_TRACE(workers == 0 ? "the walk alone" : "with workers");
        ResetProgramGlobals();
        Filespec = "*.TXT";
        HeadlessConsole console;
        platform::ExitCode = 0;
        EXPECT_THROW(WalkDriveC(workers), platform::ProgramHalt);
        EXPECT_EQ(platform::ExitCode, platform::DosPathNotFound);
        EXPECT_NE(platform::ErrorAddr, nullptr) << "a run-time fault";
        ASSERT_EQ(FileCount, 1) << FoundNames();
        EXPECT_EQ(EntryFileName(FirstEntry), atLimit);
        EXPECT_EQ(EntryHostPath(FirstEntry).size(), MaxEntryHostPath);
    }
}

}  // namespace
