// Running a child program, and the environment block built at start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/dos_services.hpp"
#include "platform/terminal/terminal.hpp"
#include "support/drive_fixture.hpp"
#include "support/host_files.hpp"

using namespace platform;

namespace {

// Records the calls the execute service makes; everything else does nothing.
class RecordingTerminal : public Terminal {
public:
    explicit RecordingTerminal(std::string* calls) : calls_(calls) {}
    void LineWrite(std::string_view, std::uint8_t) override {}
    void LineMoveCursor(int, int) override {}
    void LineClearToEndOfLine(std::uint8_t) override {}
    void LineClearScreen(std::uint8_t) override {}
    int LineColumns() override { return 80; }
    int LineRows() override { return 25; }
    int LineCursorColumn() override { return 1; }
    int LineCursorRow() override { return 1; }
    int StartRow() override { return 1; }
    int StartMode() override { return 3; }
    bool EnterFullScreen() override { return false; }
    void LeaveFullScreen() override {}
    void Present(std::span<const std::uint8_t, ScreenBytes>, std::span<const HostCharacter, ScreenCells>, int,
                 const CursorState&, bool) override {}
    void Invalidate() override {}
    std::optional<PcKey> ReadKey(bool) override { return std::nullopt; }
    void SuspendForChild(std::uint8_t) override { *calls_ += "suspend;"; }
    void ResumeAfterChild() override { *calls_ += "resume;"; }
    void Bell() override {}
    void Sleep(int) override {}
    void Shutdown() override {}

private:
    std::string* calls_;
};

// Needs no body: a handler, unlike SIG_IGN, is replaced by the default action when a child program
// is executed, and its address identifies it afterwards.
void OnInterrupt(int) {}

}  // namespace

// Inside these tests the plain name Execute means this class, so the function is called as
// platform::Execute.
class Execute : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        MakeFolder("c/work");
        StartWith("C=@/c", Host("c/work"));
    }
};

TEST_F(Execute, SlashCBecomesDashCAndTheChildSeesTheCurrentDirectory) {
    // The leading /c is turned into -c and the rest stays one command string. The shell therefore
    // reports its own path as $0 and no arguments: /bin/sh|0|.
    EXPECT_EQ(platform::Execute("/bin/sh", "/c pwd > where.txt; printf '%s|' \"$0\" \"$#\" > args.txt"),
              DosOk);
    EXPECT_EQ(Contents(Host("c/work/where.txt")), Host("c/work") + "\n");
    EXPECT_EQ(Contents(Host("c/work/args.txt")), "/bin/sh|0|");

    // Changing the DOS directory also moves the host working directory, which the child inherits,
    // so the same command now writes one folder higher.
    ASSERT_EQ(ChangeDirectory("\\"), DosOk);
    EXPECT_EQ(platform::Execute("/bin/sh", "/C pwd > where.txt"), DosOk);
    EXPECT_EQ(Contents(Host("c/where.txt")), Host("c") + "\n");
}

TEST_F(Execute, AnyOtherTailIsSplitOnBlanks) {
    Make("c/work/args.sh", "printf '%s|' \"$#\" \"$@\" > args.txt\n");
    // Without a leading /c the first word is the script and four words remain. Runs of blanks,
    // tabs and blanks at either end make no empty words, and a later /c is an ordinary word.
    EXPECT_EQ(platform::Execute("/bin/sh", "  args.sh one  two\tthree /c "), DosOk);
    EXPECT_EQ(Contents(Host("c/work/args.txt")), "4|one|two|three|/c|");
}

TEST_F(Execute, WordsGoToTheChildAsTheyAre) {
    // With -c the word after the command becomes $0, so velk is not counted and the last word
    // arrives as $1.
    const std::vector<std::string> words = {"-c", "printf '%s|' \"$0\" \"$#\" \"$1\" > args.txt", "velk",
                                            "a b;$(touch PWNED)\n'\"/c"};
    EXPECT_EQ(platform::ExecuteWords("/bin/sh", words), DosOk);
    EXPECT_EQ(Contents(Host("c/work/args.txt")), "velk|1|a b;$(touch PWNED)\n'\"/c|");
    // The file would exist if the words had passed through another shell, which would have run the
    // $(...) part.
    EXPECT_FALSE(std::filesystem::exists(Host("c/work/PWNED")));
    EXPECT_EQ(platform::ExecuteWords("/velk/no/such/program", words), DosFileNotFound);
    EXPECT_EQ(platform::ExecuteWords("", words), DosFileNotFound);
}

// Only the part after the last slash or backslash counts, without regard to case: C:\BIN\SH is a
// shell, /opt/sh/fish is not, and a path ending in a slash has an empty name.
TEST(PosixShell, KnownByTheProgramsBaseName) {
    for (const char* shell : {"/bin/sh", "dash", "/usr/bin/bash", "/bin/zsh", "/bin/ksh", "/usr/bin/ksh93",
                              "/usr/bin/mksh", "/bin/ash", "/usr/bin/yash", "/usr/bin/posh", "C:\\BIN\\SH"})
        EXPECT_TRUE(platform::IsPosixShell(shell)) << shell;
    for (const char* other : {"/usr/bin/fish", "/bin/tcsh", "/bin/csh", "/usr/bin/nu", "/bin/busybox",
                              "/bin/shx", "/usr/bin/env", "", "/bin/", "/opt/sh/fish"})
        EXPECT_FALSE(platform::IsPosixShell(other)) << other;
}

TEST_F(Execute, AProgramThatCannotBeStartedGivesTwo) {
    Make("c/work/not-a-program.txt", "text");
    for (const char* program : {"/velk/no/such/program", "", "C:\\NOWHERE\\SH", "Q:\\SH"}) {
        EXPECT_EQ(platform::Execute(program, "/c true"), DosFileNotFound) << program;
    }
    EXPECT_EQ(platform::Execute(Host("c/work/not-a-program.txt"), ""), DosFileNotFound);
    StartWith("C=/", "/");
    EXPECT_EQ(platform::Execute("C:\\BIN\\SH", "/c true"), DosOk);  // through the drive table
}

TEST_F(Execute, TheChildWritesToTheProgramsOutput) {
    std::string captured = Host("c/captured.txt");
    int saved = ::dup(STDOUT_FILENO);
    int into = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Checked before the redirection: stopping after it would leave the test's own output going to
    // the file.
    ASSERT_GE(into, 0);
    ::dup2(into, STDOUT_FILENO);
    int result = platform::Execute("/bin/sh", "/c echo from the child");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(into);
    // Checked once stdout is back, or a failure message would land in the captured file.
    EXPECT_EQ(result, DosOk);
    EXPECT_EQ(Contents(captured), "from the child\n");
}

TEST_F(Execute, CtrlCBelongsToTheChildWhileItRuns) {
    struct sigaction mine {
    }, before{}, after{};
    mine.sa_handler = OnInterrupt;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &mine, &before), 0);
    std::string calls;
    InstallTerminal(std::make_unique<RecordingTerminal>(&calls));

    // The child has the default action: the interrupt ends it before it writes.
    EXPECT_EQ(platform::Execute("/bin/sh", "/c kill -INT $$; echo survived > survived.txt"), DosOk);
    EXPECT_FALSE(std::filesystem::exists(Host("c/work/survived.txt")));
    // So does a signal the program itself ignores.
    auto savedPipe = std::signal(SIGPIPE, SIG_IGN);
    // The result is DosOk although the signal kills the child: it tells that the program was
    // started, not how it ended.
    EXPECT_EQ(platform::Execute("/bin/sh", "/c kill -PIPE $$; echo survived > survived.txt"), DosOk);
    std::signal(SIGPIPE, savedPipe);
    EXPECT_FALSE(std::filesystem::exists(Host("c/work/survived.txt")));

    // Removes the recording terminal while calls, which it points to, still exists.
    InstallTerminal(nullptr);
    ::sigaction(SIGINT, nullptr, &after);
    ::sigaction(SIGINT, &before, nullptr);
    // after was read before the old action was put back, so it shows what Execute left behind.
    EXPECT_EQ(after.sa_handler, &OnInterrupt);  // the program's handler is back
    EXPECT_EQ(calls, "suspend;resume;suspend;resume;");
}

class EnvironmentBlockTest : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        for (const char* name : {"COMSPEC", "SHELL"}) {
            if (const char* value = std::getenv(name); value != nullptr) saved_.emplace_back(name, value);
        }
    }
    // Both are removed first, so a variable that did not exist before the test does not exist
    // after it either.
    void TearDown() override {
        ::unsetenv("COMSPEC");
        ::unsetenv("SHELL");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        DriveTest::TearDown();
    }

    // Splits the block, in which a zero ends each entry and one more zero ends the list: A=1,
    // zero, B=2, zero, zero gives two entries. The loop leaves out the last byte, since that zero
    // would otherwise count as an empty entry.
    static std::vector<std::string> Entries() {
        std::span<const char> block = EnvironmentBlock();
        std::vector<std::string> entries;
        EXPECT_GE(block.size(), 2u);
        EXPECT_EQ(block[block.size() - 1], '\0');
        EXPECT_EQ(block[block.size() - 2], '\0');
        std::string entry;
        for (std::size_t i = 0; i + 1 < block.size(); ++i) {
            if (block[i] != '\0') {
                entry += block[i];
                continue;
            }
            EXPECT_FALSE(entry.empty()) << "an empty entry would end the list at " << i;
            entries.push_back(entry);
            entry.clear();
        }
        return entries;
    }

    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(EnvironmentBlockTest, ComspecStandsFirstAndIsAddedWhenMissing) {
    struct Case {
        const char* Comspec;  // nullptr: unset
        const char* Shell;
        const char* First;
    };
    // The order of choice is COMSPEC, then SHELL if it names a POSIX shell, then /bin/sh; an empty
    // SHELL counts as none.
    const Case cases[] = {
        {"/usr/bin/custom-shell", "/bin/bash", "COMSPEC=/usr/bin/custom-shell"},
        {nullptr, "/bin/zsh", "COMSPEC=/bin/zsh"},
        {nullptr, nullptr, "COMSPEC=/bin/sh"},
        {nullptr, "", "COMSPEC=/bin/sh"},
        // Shells that would not take a file name as $1: commands go through /bin/sh.
        {nullptr, "/usr/bin/fish", "COMSPEC=/bin/sh"},
        {nullptr, "/bin/tcsh", "COMSPEC=/bin/sh"},
        {nullptr, "/usr/bin/nu", "COMSPEC=/bin/sh"},
        {nullptr, "/usr/local/bin/mksh", "COMSPEC=/usr/local/bin/mksh"},
    };
    for (const Case& c : cases) {
        ::unsetenv("COMSPEC");
        ::unsetenv("SHELL");
        ::setenv("VELK_TEST_FIRST", "1", 1);  // in host order before and after
        if (c.Comspec != nullptr) ::setenv("COMSPEC", c.Comspec, 1);
        ::setenv("VELK_TEST_LAST", "2", 1);
        if (c.Shell != nullptr) ::setenv("SHELL", c.Shell, 1);
        // Builds the block from the environment as it is now, so the variables have to be set
        // before this call.
        StartDosServices();

        std::vector<std::string> entries = Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front(), c.First);
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const std::string& e) { return e.rfind("COMSPEC=", 0) == 0; }),
                  1);
        // The host's list without COMSPEC, taken while the two marker variables are still set. The
        // block must hold the same entries in the same order after its first one.
        std::vector<std::string> host;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).substr(0, 8) != "COMSPEC=") host.emplace_back(*entry);
        }
        EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()), host);
        ::unsetenv("VELK_TEST_FIRST");
        ::unsetenv("VELK_TEST_LAST");
    }
}

TEST_F(EnvironmentBlockTest, ChildrenGetTheHostEnvironmentUnchanged) {
    ::unsetenv("COMSPEC");
    MakeFolder("c");
    StartWith("C=@/c", Host("c"));
    EXPECT_EQ(std::string(EnvironmentBlock().data(), 8), "COMSPEC=");
    // The shell prints unset only if the variable does not exist at all; an empty one would give
    // an empty line. So the added COMSPEC stays in the block and is not passed on.
    EXPECT_EQ(platform::Execute("/bin/sh", "/c echo \"${COMSPEC-unset}\" > seen.txt"), DosOk);
    EXPECT_EQ(Contents(Host("c/seen.txt")), "unset\n");
}

// A command runs in a tagged file's folder, where anyone who can write there could plant a
// program: a relative COMSPEC, and a name that a relative entry of PATH would find, are
// taken from the folder the program starts in, never from the folder a command runs in.
TEST_F(EnvironmentBlockTest, ARelativeComspecIsTakenFromTheStartFolder) {
    MakeFolder("c/start/bin");
    MakeFolder("c/files/bin");
    const std::string ran = Host("ran.txt");
    const auto script = [&](const std::string& path, const std::string& word) {
        // The temporary stream closes the file at the end of this statement, before the script can
        // be run. Appending means that two runs of scripts would leave two lines.
        std::ofstream(Host(path)) << "#!/bin/sh\necho " << word << " >> '" << ran << "'\n";
        ::chmod(Host(path).c_str(), 0755);
    };
    for (const char* name : {"sh", "velk-test-shell"}) {
        script(std::string("c/start/bin/") + name, "start");
        script(std::string("c/files/bin/") + name, "planted");
    }
    // TearDown does not cover PATH, so the loop puts it back itself from this copy.
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    struct Case {
        const char* Comspec;
        const char* Path;  // nullptr: as it is
    };
    for (const Case& c :
         {Case{"bin/sh", nullptr}, Case{"./bin/sh", nullptr}, Case{"velk-test-shell", "bin:/usr/bin:/bin"}}) {
        SCOPED_TRACE(c.Comspec);
        std::filesystem::remove(ran);
        ::setenv("COMSPEC", c.Comspec, 1);
        if (c.Path != nullptr) ::setenv("PATH", c.Path, 1);
        StartWith("C=@/c", Host("c/start"));
        // Reading up to the first zero gives just the first entry, whose 8-character prefix
        // COMSPEC= is cut off below.
        const std::string first(EnvironmentBlock().data());
        ASSERT_EQ(first.rfind("COMSPEC=", 0), 0u);
        // From here the same relative name would lead to the planted copy, so this step has to
        // come between building the block and running the command.
        ASSERT_EQ(ChangeDirectory("C:\\FILES"), DosOk);
        EXPECT_EQ(platform::Execute(first.substr(8), "/c true"), DosOk);
        ::setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(Contents(ran), "start\n") << first;
    }
}
