// Text files written in blocks: content of many blocks reaches the file byte for byte
// (new files and files replaced in place), the writer's memory stays that of a block,
// and a write that fails after blocks were passed on keeps the old file and leaves no
// partial one.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/dos/dos_services.hpp"
#include "support/drive_fixture.hpp"
#include "support/host_files.hpp"

using namespace platform;

namespace {

// Line i of a written file: its number and a tail of varying length, so that a block lost,
// doubled or out of place shows.
std::string NumberedLine(int i) {
    return std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '#');
}

std::string Expected(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += NumberedLine(i) + "\r\n";
    return text;
}

int WriteNumbered(std::string_view dosPath, int count) {
    TextFile file;
    if (int error = CreateForWriting(file, dosPath); error != DosOk) return error;
    for (int i = 0; i < count; ++i) {
        if (int error = WriteLine(file, NumberedLine(i)); error != DosOk) return error;
    }
    return CloseFile(file);
}

// The process's peak resident memory, in bytes.
std::int64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// About 6 MB: many blocks.
constexpr int ManyLines = 110000;

}  // namespace

class TextFileBlocks : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        MakeFolder("c/out");
        StartWith("C=@/c", Host("c"));
    }
};

TEST_F(TextFileBlocks, ManyBlocksReachTheFileByteForByteAsTheSameFile) {
    const std::string expected = Expected(ManyLines);
    const std::string old = Make("c/out/old.txt", "old content\r\n");
    const std::string longer = Make("c/out/longer.txt", Expected(ManyLines + 5000));
    struct stat before {};
    ASSERT_EQ(::stat(old.c_str(), &before), 0);

    for (const char* name : {"\\OUT\\new.txt", "\\OUT\\OLD.TXT", "\\OUT\\LONGER.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WriteNumbered(name, ManyLines), DosOk);
    }
    // Compared whole, not printed: megabytes.
    EXPECT_TRUE(Contents(Host("c/out/new.txt")) == expected);
    EXPECT_TRUE(Contents(old) == expected);
    EXPECT_TRUE(Contents(longer) == expected) << "the rest of a longer old file is cut off";
    struct stat after {};
    ASSERT_EQ(::stat(old.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced in place";
    EXPECT_EQ(Names(Host("c/out")), (std::vector<std::string>{"longer.txt", "new.txt", "old.txt"}));
}

// Writing some 60 MB, new or in place, raises the writer's peak memory by a few blocks,
// not by the file.
TEST_F(TextFileBlocks, TheWritersMemoryStaysThatOfABlock) {
    Make("c/out/old.txt", "old content\r\n");
    const std::pair<const char*, const char*> files[] = {{"\\OUT\\new.txt", "c/out/new.txt"},
                                                         {"\\OUT\\OLD.TXT", "c/out/old.txt"}};
    for (const auto& [name, host] : files) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The peak counted from here (5 resets it).
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::int64_t peakBefore = PeakResidentBytes();
            TextFile file;
            if (CreateForWriting(file, name) != DosOk) ::_exit(2);
            const std::string line(998, 'x');
            for (int i = 0; i < 60000; ++i) {
                if (WriteLine(file, line) != DosOk) ::_exit(3);
            }
            if (CloseFile(file) != DosOk) ::_exit(4);
            ::_exit(PeakResidentBytes() - peakBefore < (16 << 20) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": 1 is memory that grew with the file";
        EXPECT_EQ(std::filesystem::file_size(Host(host)), 60000u * 1000u) << name;
    }
}

// The size limit is met after blocks were passed on (of a new file, or of the content
// gathered for an existing one): the old file stays as it was and no partial file is left.
TEST_F(TextFileBlocks, AWriteThatFailsAfterSomeBlocksKeepsTheOldFile) {
    Make("c/out/keep.txt", "old\r\n");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 1 << 20;
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int replaced = WriteNumbered("\\OUT\\KEEP.TXT", ManyLines);
    const int created = WriteNumbered("\\OUT\\new.txt", ManyLines);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(replaced, 101);
    EXPECT_EQ(created, 101);
    EXPECT_EQ(Contents(Host("c/out/keep.txt")), "old\r\n");
    EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{"keep.txt"});
}

// A disk with room for the new content but not for a second copy of it beside the file:
// the content gathered beside it moves into memory and the file is replaced, as when it
// was always held in memory; a disk without room for it keeps the old file.
TEST_F(TextFileBlocks, ADiskWithoutRoomForASecondCopyStillReplacesTheFile) {
    const std::string small = MakeFolder("c/small");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "a small tmpfs could not be mounted (" << std::strerror(errno)
                     << "): mounting needs root, and a system that allows it";
    Make("c/small/fits.txt", std::string(3 << 20, 'o'));  // 3 MB of the 4
    Make("c/small/keep.txt", "old\r\n");
    const int fits = WriteNumbered("\\SMALL\\FITS.TXT", 40000);  // about 2.2 MB: fits in place
    const std::string fitted = Contents(Host("c/small/fits.txt"));
    const int tooLarge = WriteNumbered("\\SMALL\\KEEP.TXT", ManyLines);
    const std::string kept = Contents(Host("c/small/keep.txt"));
    const std::vector<std::string> names = Names(small);
    ::umount(small.c_str());
    EXPECT_EQ(fits, DosOk);
    EXPECT_TRUE(fitted == Expected(40000));
    EXPECT_EQ(tooLarge, 101);
    EXPECT_EQ(kept, "old\r\n");
    EXPECT_EQ(names, (std::vector<std::string>{"fits.txt", "keep.txt"}));
}
