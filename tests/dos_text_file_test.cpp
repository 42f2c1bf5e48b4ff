// Text files: line ends, Ctrl-Z, long lines, files that are not regular, and writing that
// replaces a file as the same file and keeps the old one when it fails.
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/terminal/terminal.hpp"
#include "support/drive_fixture.hpp"
#include "support/fifo.hpp"
#include "support/host_files.hpp"

using namespace platform;

namespace {

std::vector<std::string> ReadAll(std::string_view dosPath, std::size_t bufferSize,
                                 std::size_t maxBytes = 255) {
    TextFile file;
    EXPECT_EQ(OpenForReading(file, dosPath, bufferSize), DosOk) << dosPath;
    std::vector<std::string> lines;
    std::string line;
    while (!AtEndOfFile(file) && lines.size() < 100) {
        EXPECT_EQ(ReadLine(file, line, maxBytes), DosOk);
        lines.push_back(line);
    }
    EXPECT_EQ(CloseFile(file), DosOk);
    return lines;
}

int WriteLines(std::string_view dosPath, int count, std::size_t width) {
    TextFile file;
    if (int error = CreateForWriting(file, dosPath); error != DosOk) return error;
    for (int i = 0; i < count; ++i) {
        if (int error = WriteLine(file, std::string(width, 'x')); error != DosOk) return error;
    }
    return CloseFile(file);
}

constexpr uid_t Nobody = 65534;

// The exit code of body run in a child process as the user uid (the same process's uid
// when it is the test's own).
int InChildProcessAs(uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const passwd* account = ::getpwuid(uid);
        if (uid != ::geteuid() && (account == nullptr || ::setgroups(0, nullptr) != 0 ||
                                   ::setgid(account->pw_gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(200);
        }
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit code of body run in a child process; as root the child first gives up root
// for the user nobody, so that folder and file permissions apply to it.
int InChildProcess(const std::function<int()>& body, bool unprivileged) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) {
            ::_exit(200);
        }
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

class TextFiles : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        MakeFolder("c/out");
        StartWith("C=@/c", Host("c"));
    }
};

TEST_F(TextFiles, LinesEndAtCrLfOrCrLfAndTheFileAtCtrlZ) {
    struct Case {
        const char* Content;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"one\rtwo\r", {"one", "two"}},
        {"one\r\n\r\n\ntwo", {"one", "", "", "two"}},
        {"one\n\r", {"one", ""}},
        {"one\ntwo\x1Athree\r\n", {"one", "two"}},
        {"\x1A\r\nhidden", {}},
        {"", {}},
        {"tab\there\r\n", {"tab\there"}},
    };
    for (const Case& c : cases) {
        std::string host = Make("c/lines.txt", c.Content);
        for (std::size_t bufferSize : {1u, 2u, 4096u}) {  // a CR LF split between two reads
            EXPECT_EQ(ReadAll("\\LINES.TXT", bufferSize), c.Lines)
                << testing::PrintToString(c.Content) << bufferSize;
        }
    }
}

TEST_F(TextFiles, ALongLineKeepsItsFirstBytesAndSkipsTheRest) {
    Make("c/long.txt", std::string(300, 'a') + "b\r\nnext\n");
    EXPECT_EQ(ReadAll("long.txt", 128), (std::vector<std::string>{std::string(255, 'a'), "next"}));
    EXPECT_EQ(ReadAll("long.txt", 128, 80), (std::vector<std::string>{std::string(80, 'a'), "next"}));
}

// The rest of a long line is skipped only up to its bound: a line whose skipped part is
// longer is left there, after exactly one byte more than the bound, and ends the reading.
// Line ends and Ctrl-Z behave as in a line read whole, whatever the buffer's size, also
// where a large skipping read ends just before a line end.
TEST_F(TextFiles, ASkippedLineStopsOneBytePastItsBound) {
    struct Case {
        std::string Content;
        std::size_t MaxBytes;
        std::uint64_t SkipAtMost;
        std::vector<std::string> Lines;
        bool Stopped;
        std::uint64_t Taken;  // when stopped: where reading stopped
    };
    const std::string kept(5, 'a');
    const std::size_t MB = 1024 * 1024;
    const Case cases[] = {
        {std::string(45, 'a') + "\r\nnext", 5, 40, {kept, "next"}, false, 0},
        {std::string(46, 'a') + "\r\nnext", 5, 40, {kept}, true, 46},
        {std::string(45, 'a'), 5, 40, {kept}, false, 0},
        {std::string(46, 'a'), 5, 40, {kept}, true, 46},
        {std::string(30, 'a') + "\x1A" + std::string(30, 'a') + "\n", 5, 40, {kept}, false, 0},
        {"x\n" + std::string(45, 'b') + "\n\rz", 5, 40, {"x", "bbbbb", "", "z"}, false, 0},
        {"x\n" + std::string(46, 'b') + "\n\rz", 5, 40, {"x", "bbbbb"}, true, 48},
        {std::string(2 * MB + 7, 'c') + "\r\nnext", 255, 4 * MB, {std::string(255, 'c'), "next"}, false, 0},
        {std::string(10240 + MB, 'c') + "\r\nnext", 255, 4 * MB, {std::string(255, 'c'), "next"}, false, 0},
        {std::string(5 * MB, 'c') + "\r\nnext", 255, 4 * MB, {std::string(255, 'c')}, true, 4 * MB + 256},
    };
    for (const Case& c : cases) {
        Make("c/long.txt", c.Content);
        for (std::size_t bufferSize : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{10240}}) {
            if (bufferSize >= c.SkipAtMost) continue;  // a block in hand is taken whole
            if (c.Content.size() > MB && bufferSize < 16) continue;
            const std::string where =
                std::to_string(c.Content.size()) + " bytes, buffer " + std::to_string(bufferSize);
            TextFile file;
            ASSERT_EQ(OpenForReading(file, "long.txt", bufferSize), DosOk);
            std::vector<std::string> lines;
            std::string line;
            bool stopped = false;
            while (!stopped && !AtEndOfFile(file)) {
                EXPECT_EQ(ReadLine(file, line, c.MaxBytes, c.SkipAtMost), DosOk);
                lines.push_back(line);
                stopped = LineWasStopped(file);
            }
            EXPECT_EQ(lines, c.Lines) << where;
            EXPECT_EQ(stopped, c.Stopped) << where;
            if (c.Stopped) {
                EXPECT_EQ(BytesTaken(file), c.Taken) << where;
            }
            EXPECT_EQ(CloseFile(file), DosOk);
        }
    }
}

// The lines of a text as DOS reads them, one byte at a time: the reference the reader's
// block-wise scan must agree with.
std::vector<std::string> LinesByteByByte(const std::string& text, std::size_t maxBytes) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\x1A') {
        std::string line;
        while (i < text.size() && text[i] != '\x1A') {
            const char c = text[i++];
            if (c == '\n') break;
            if (c == '\r') {
                if (i < text.size() && text[i] == '\n') ++i;
                break;
            }
            if (line.size() < maxBytes) line += c;
        }
        lines.push_back(line);
    }
    return lines;
}

// Line ends and Ctrl-Z just before, at and just after a buffer's edge, in lines shorter
// and longer than the bytes kept, CR LF split between two reads.
TEST_F(TextFiles, BlockwiseReadingGivesTheLinesOfAByteByByteRead) {
    constexpr std::size_t Block = 16;
    std::vector<std::string> texts;
    for (const std::string end : {"\r", "\n", "\r\n", "\n\r", "\x1A", "\r\x1A"}) {
        for (std::size_t length : {Block - 2, Block - 1, Block, Block + 1, 2 * Block - 1, 5 * Block + 3}) {
            texts.push_back(std::string(length, 'a') + end + "next\r\nlast");
            texts.push_back("x\n" + std::string(length, 'b') + end + end + "tail");
        }
    }
    std::uint32_t seed = 12345;  // and a run of texts made of line ends and short runs
    for (int t = 0; t < 200; ++t) {
        std::string text;
        for (int piece = 0; piece < 12; ++piece) {
            seed = seed * 1103515245u + 12345u;
            const char* marks[] = {"\r", "\n", "\r\n", "\x1A"};
            text += std::string((seed >> 8) % 40, static_cast<char>('c' + piece));
            if ((seed >> 20) % 16 != 0)
                text += marks[(seed >> 4) % 3];
            else
                text += marks[3];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        Make("c/edges.txt", text);
        for (std::size_t maxBytes : {std::size_t{5}, std::size_t{255}}) {
            const auto expected = LinesByteByByte(text, maxBytes);
            for (std::size_t bufferSize : {std::size_t{1}, std::size_t{3}, Block, std::size_t{10240}}) {
                ASSERT_EQ(ReadAll("EDGES.TXT", bufferSize, maxBytes), expected)
                    << testing::PrintToString(text) << " buffer " << bufferSize << " kept " << maxBytes;
            }
        }
    }
}

// Skipping the rest of a huge line reads for a long time without any console output;
// a pending Ctrl-C must still end the program there.
TEST_F(TextFiles, ABreakEndsTheProgramWhileAHugeLineIsSkipped) {
    Make("c/huge.txt", std::string(1 << 20, 'a') + "\nnext\n");
    TextFile file;
    ASSERT_EQ(OpenForReading(file, "huge.txt", 10240), DosOk);
    RequestBreak();
    std::string line;
    int code = -1;
    try {
        ReadLine(file, line);
    } catch (const ProgramHalt& halt) {
        code = halt.Code;
    }
    ClearBreak();
    EXPECT_EQ(code, 255);
}

TEST_F(TextFiles, OnlyRegularFilesOpenForReading) {
    ASSERT_TRUE(MakeFifo(Host("c/pipe")));
    Make("c/Mixed.Case", "found\n");
    struct Case {
        const char* Path;
        int Error;
    };
    const Case cases[] = {
        {"\\PIPE", DosAccessDenied},  // at once: nobody writes to it
        {"\\OUT", DosAccessDenied},
        {"\\MISSING.TXT", DosFileNotFound},
        {"\\NOWHERE\\X.TXT", DosPathNotFound},
        {"Q:\\X.TXT", DosInvalidDrive},
        {"\\mixed.CASE", DosOk},
    };
    for (const Case& c : cases) {
        TextFile file;
        EXPECT_EQ(OpenForReading(file, c.Path, 512), c.Error) << c.Path;
    }
    TextFile device;
    EXPECT_EQ(OpenHostForReading(device, "/dev/zero", 512), DosAccessDenied);
}

TEST_F(TextFiles, WritingCreatesOrReplacesWithCrLfLines) {
    ::umask(022);
    TextFile file;
    ASSERT_EQ(CreateForWriting(file, "\\OUT\\Dump.Txt"), DosOk);
    EXPECT_EQ(WriteLine(file, "first"), DosOk);
    EXPECT_EQ(WriteLine(file, ""), DosOk);
    EXPECT_EQ(CloseFile(file), DosOk);
    EXPECT_EQ(Contents(Host("c/out/Dump.Txt")), "first\r\n\r\n");
    EXPECT_EQ(std::filesystem::status(Host("c/out/Dump.Txt")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));

    // The same name in another case replaces that file; its permissions stay.
    std::filesystem::permissions(Host("c/out/Dump.Txt"), std::filesystem::perms(0600));
    ASSERT_EQ(CreateForWriting(file, "\\out\\DUMP.TXT"), DosOk);
    EXPECT_EQ(WriteLine(file, "second"), DosOk);
    EXPECT_EQ(Contents(Host("c/out/Dump.Txt")), "first\r\n\r\n");  // untouched until the close
    EXPECT_EQ(CloseFile(file), DosOk);
    EXPECT_EQ(Contents(Host("c/out/Dump.Txt")), "second\r\n");
    EXPECT_EQ(std::filesystem::status(Host("c/out/Dump.Txt")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
    EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{"Dump.Txt"});

    EXPECT_EQ(CreateForWriting(file, "\\NOWHERE\\X.TXT"), DosPathNotFound);
    EXPECT_EQ(CreateForWriting(file, "\\OUT"), DosAccessDenied);
}

TEST_F(TextFiles, WritingThroughALinkReplacesTheFileAndKeepsTheLink) {
    Make("c/out/real.txt", "old\r\n");
    std::filesystem::create_symlink("real.txt", Host("c/out/latest.txt"));
    EXPECT_EQ(WriteLines("\\OUT\\LATEST.TXT", 1, 3), DosOk);
    EXPECT_TRUE(std::filesystem::is_symlink(Host("c/out/latest.txt")));
    EXPECT_EQ(Contents(Host("c/out/real.txt")), "xxx\r\n");
    EXPECT_EQ(Names(Host("c/out")), (std::vector<std::string>{"latest.txt", "real.txt"}));
}

// Killed between its writes and the close, the program leaves no file of its own behind: a
// new file never got a name, an existing one was not touched yet.
TEST_F(TextFiles, AKilledWriteLeavesNothingBehind) {
    Make("c/out/keep.txt", "old\r\n");
    for (const char* name : {"\\OUT\\NEW.TXT", "\\OUT\\KEEP.TXT"}) {
        const int status = InChildProcess(
            [name] {
                TextFile file;
                if (CreateForWriting(file, name) != DosOk) return 1;
                for (int i = 0; i < 3000; ++i) WriteLine(file, std::string(100, 'x'));  // past every buffer
                ::raise(SIGKILL);
                return 2;
            },
            false);
        EXPECT_EQ(status, 128 + SIGKILL) << name;
        EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{"keep.txt"}) << name;
        EXPECT_EQ(Contents(Host("c/out/keep.txt")), "old\r\n") << name;
    }
}

// A replaced file is the same file with new content: every hard link shows it, and its
// owner, group, mode and extended attributes (ACLs among them) stay.
TEST_F(TextFiles, AReplacedFileKeepsItsLinksOwnerModeAndAttributes) {
    const std::string path = Make("c/out/shared.txt", "old content, longer than the new\r\n");
    ASSERT_EQ(::link(path.c_str(), Host("c/out/other-name.txt").c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
    }
    const bool attributes = ::setxattr(path.c_str(), "user.origin", "kept", 4, 0) == 0;
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    EXPECT_EQ(WriteLines("\\OUT\\SHARED.TXT", 2, 3), DosOk);

    EXPECT_EQ(Contents(path), "xxx\r\nxxx\r\n");
    EXPECT_EQ(Contents(Host("c/out/other-name.txt")), "xxx\r\nxxx\r\n") << "the other link";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_EQ(after.st_uid, 12345u);
    }
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(Names(Host("c/out")), (std::vector<std::string>{"other-name.txt", "shared.txt"}));
}

// Rewriting a file needs the right to write the file, not the folder, as on DOS: a writable
// file in a read-only folder is replaced, a read-only file in a writable one is not.
TEST_F(TextFiles, ReplacingNeedsTheFilesPermissionNotTheFolders) {
    std::filesystem::permissions(root_, std::filesystem::perms(0755));
    const std::string locked = MakeFolder("c/locked");
    const std::string writable = Make("c/locked/writable.txt", "old\r\n");
    const std::string readOnly = Make("c/out/read-only.txt", "old\r\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    if (::geteuid() == 0) {
        for (const std::string& path : {writable, readOnly, Host("c/out")}) {
            ASSERT_EQ(::chown(path.c_str(), Nobody, Nobody), 0);
        }
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    EXPECT_EQ(InChildProcess([] { return WriteLines("\\LOCKED\\WRITABLE.TXT", 1, 3); }, true), DosOk);
    EXPECT_EQ(Contents(writable), "xxx\r\n");
    EXPECT_EQ(InChildProcess([] { return WriteLines("\\LOCKED\\NEW.TXT", 1, 3); }, true), DosAccessDenied);
    EXPECT_EQ(InChildProcess([] { return WriteLines("\\OUT\\READ-ONLY.TXT", 1, 3); }, true), DosAccessDenied);
    EXPECT_EQ(Contents(readOnly), "old\r\n");
    EXPECT_EQ(Names(locked), std::vector<std::string>{"writable.txt"});
    EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{"read-only.txt"});
}

// Writing through a link that points at nothing creates what it points at, as a shell's
// redirection does; the links stay links.
TEST_F(TextFiles, ADanglingLinkCreatesTheFileItNames) {
    MakeFolder("c/out/sub");
    struct Case {
        const char* Link;
        std::string Target;   // what the link holds
        std::string Created;  // relative to the scratch folder; empty: nothing may be created
        int Error;
    };
    const Case cases[] = {
        {"near", "near-target.txt", "c/out/near-target.txt", DosOk},
        {"down", "sub/down-target.txt", "c/out/sub/down-target.txt", DosOk},
        {"absolute", Host("c/out/absolute-target.txt"), "c/out/absolute-target.txt", DosOk},
        {"chain", "middle", "c/out/chain-target.txt", DosOk},    // a link to a dangling link
        {"nowhere", "missing/target.txt", "", DosPathNotFound},  // as for a missing folder typed
        {"loop", "loop", "", DosPathNotFound},
    };
    std::filesystem::create_symlink("chain-target.txt", Host("c/out/middle"));
    for (const Case& c : cases) std::filesystem::create_symlink(c.Target, Host("c/out/") + c.Link);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Link);
        const std::vector<std::string> namesBefore = Names(Host("c/out"));
        EXPECT_EQ(WriteLines(std::string("\\OUT\\") + c.Link, 1, 3), c.Error);
        EXPECT_TRUE(std::filesystem::is_symlink(Host("c/out/") + c.Link));
        if (c.Created.empty()) {
            EXPECT_EQ(Names(Host("c/out")), namesBefore);
        } else {
            EXPECT_EQ(Contents(Host(c.Created)), "xxx\r\n");
        }
    }
}

TEST_F(TextFiles, AnAbandonedWriteLeavesTheOldFile) {
    Make("c/out/keep.txt", "old\r\n");
    {
        TextFile file;
        ASSERT_EQ(CreateForWriting(file, "\\OUT\\KEEP.TXT"), DosOk);
        EXPECT_EQ(WriteLine(file, "new"), DosOk);
    }
    EXPECT_EQ(Contents(Host("c/out/keep.txt")), "old\r\n");
    EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{"keep.txt"});
}

TEST_F(TextFiles, AFailedWriteKeepsTheOldFileAndRemovesThePartialOne) {
    Make("c/out/keep.txt", "old\r\n");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = WriteLines("\\OUT\\KEEP.TXT", 50, 100);
    int newFile = WriteLines("\\OUT\\NEW.TXT", 50, 100);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(result, 101);
    EXPECT_EQ(newFile, 101);
    EXPECT_EQ(Contents(Host("c/out/keep.txt")), "old\r\n");
    EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{"keep.txt"});
}

TEST_F(TextFiles, AFullFilesystemKeepsTheOldFile) {
    std::string small = MakeFolder("c/small");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs could not be mounted (" << std::strerror(errno)
                     << "): mounting needs root, and a system that allows it";
    Make("c/small/keep.txt", "old\r\n");
    int many = WriteLines("\\SMALL\\KEEP.TXT", 2000, 100);  // 200 kB into 64 kB
    std::string left = Contents(Host("c/small/keep.txt"));
    std::vector<std::string> names = Names(small);
    ::umount(small.c_str());
    EXPECT_EQ(many, 101);
    EXPECT_EQ(left, "old\r\n");
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
}

// A name that is no regular file is refused at once, with nothing written and nothing
// waited for: a FIFO with a reader that never reads would otherwise block the dump.
TEST_F(TextFiles, OnlyRegularFilesAreWritten) {
    StartWith("C=@/c;F=/dev", Host("c"));
    ASSERT_TRUE(MakeFifo(Host("c/pipe")));
    ASSERT_TRUE(MakeFifo(Host("c/read-pipe")));
    const int reader = ::open(Host("c/read-pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::filesystem::create_symlink("read-pipe", Host("c/pipe-link"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Host("c/socket");
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    for (const char* name :
         {"\\PIPE", "\\READ-PIPE", "\\PIPE-LINK", "\\SOCKET", "\\OUT", "F:\\NULL", "F:\\FULL", "F:\\ZERO"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CheckWriteTarget(name), DosAccessDenied);
        EXPECT_EQ(WriteLines(name, 10, 10), DosAccessDenied);
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
    EXPECT_EQ(CheckWriteTarget("\\OUT\\NEW.TXT"), DosOk);
    EXPECT_EQ(CheckWriteTarget("\\NOWHERE\\NEW.TXT"), DosPathNotFound);
    ::close(reader);
    ::close(listener);
    EXPECT_EQ(Names(Host("c/out")), std::vector<std::string>{});
}

// Links in a folder that is sticky and writable by all (such as /tmp) are followed as the
// kernel follows them with fs.protected_symlinks set, whatever the host's setting: only a
// link of the user's own or of the folder's owner. Another user's link could otherwise
// make the dump create or overwrite a file that user may not write.
TEST_F(TextFiles, LinksInStickyFoldersAreFollowedOnlyAsTheKernelProtectsThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders and links of other users";
    const passwd* tester = ::getpwnam("tester");
    if (tester == nullptr) GTEST_SKIP() << "needs the user tester";
    const uid_t user = tester->pw_uid;  // before the next lookup reuses the record
    const passwd* tester2 = ::getpwnam("tester2");
    if (tester2 == nullptr) GTEST_SKIP() << "needs the user tester2";
    const uid_t other = tester2->pw_uid;
    ::chmod(root_.c_str(), 0755);
    ::chmod(Host("c").c_str(), 0755);
    MakeFolder("c/pub");
    ::chmod(Host("c/pub").c_str(), 0777);
    struct Case {
        const char* Label;
        mode_t FolderMode;
        uid_t FolderOwner;
        uid_t LinkOwner;
        uid_t DumpAs;
        bool Followed;
    };
    const Case cases[] = {
        {"another user's link, dump as root", 01777, 0, other, 0, false},
        {"another user's link, dump as a user", 01777, 0, other, user, false},
        {"the user's own link", 01777, 0, user, user, true},
        {"root's own link, dump as root", 01777, 0, 0, 0, true},
        {"a link of the folder's owner", 01777, other, other, 0, true},
        {"a folder not sticky", 0777, 0, other, 0, true},
        {"a sticky folder not writable by all", 01775, 0, other, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        std::filesystem::remove_all(Host("c/sticky"));
        MakeFolder("c/sticky");
        ASSERT_EQ(::chown(Host("c/sticky").c_str(), c.FolderOwner, c.FolderOwner), 0);
        ASSERT_EQ(::chmod(Host("c/sticky").c_str(), c.FolderMode), 0);
        const std::string existing = Make("c/pub/existing.txt", "kept\r\n");
        ::chmod(existing.c_str(), 0666);
        std::filesystem::remove(Host("c/pub/planted.txt"));
        // A dangling link, one to an existing file, one to a folder on the way.
        for (const auto& [name, target] :
             {std::pair{"dangling.txt", "../pub/planted.txt"},
              std::pair{"existing.txt", "../pub/existing.txt"}, std::pair{"folder", "../pub"}}) {
            const std::string link = Host("c/sticky/") + name;
            ASSERT_EQ(::symlink(target, link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
        }
        const int expected = c.Followed ? DosOk : DosAccessDenied;
        for (const char* name :
             {"\\STICKY\\DANGLING.TXT", "\\STICKY\\EXISTING.TXT", "\\STICKY\\FOLDER\\NEW.TXT"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(InChildProcessAs(c.DumpAs, [&] { return CheckWriteTarget(name); }), expected);
            EXPECT_EQ(InChildProcessAs(c.DumpAs, [&] { return WriteLines(name, 1, 3); }), expected);
        }
        EXPECT_EQ(std::filesystem::exists(Host("c/pub/planted.txt")), c.Followed);
        EXPECT_EQ(std::filesystem::exists(Host("c/pub/NEW.TXT")), c.Followed);
        EXPECT_EQ(Contents(existing), c.Followed ? "xxx\r\n" : "kept\r\n");
        std::filesystem::remove(Host("c/pub/NEW.TXT"));
    }
}

TEST_F(TextFiles, AnyExistingEntryExistsReadableOrNot) {
    std::string writeOnly = Make("c/out/write-only.txt", "x");
    std::filesystem::permissions(writeOnly, std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("nothing", Host("c/out/dangling"));
    EXPECT_TRUE(FileExists("\\OUT\\WRITE-ONLY.TXT"));
    EXPECT_TRUE(FileExists("\\OUT\\DANGLING"));
    EXPECT_TRUE(FileExists("\\OUT"));
    EXPECT_FALSE(FileExists("\\OUT\\MISSING.TXT"));
    EXPECT_FALSE(FileExists("\\NOWHERE\\MISSING.TXT"));
    EXPECT_FALSE(FileExists("Q:\\X"));
}
