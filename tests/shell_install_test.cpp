// Installing into a staging folder: the three programs (stripped), the manual pages and
// the host-mapping document land where Linux looks for them, and the manual renders cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    // Stays -1 when the pipe cannot be opened, and is also -1 when the shell was ended by a
    // signal.
    int Status = -1;
    std::string Output;  // standard output
    std::string Errors;  // standard error
};

// Runs a shell command, collecting its standard output and standard error.
CommandResult RunCommand(const std::string& command, const fs::path& scratch) {
    // popen hands back one stream, so the errors go through a file in scratch, which must already
    // exist. Each call overwrites it.
    const fs::path errors = scratch / "stderr.txt";
    CommandResult result;
    // The redirection is added at the end, so in a pipeline or a list of commands it would cover
    // only the last one.
    FILE* pipe = ::popen((command + " 2>'" + errors.string() + "'").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    // Read to the end before pclose: a command with more output than the pipe holds would
    // otherwise block or be cut off.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.Output.append(buffer.data(), count);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
    // from which WEXITSTATUS takes the 2.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* err = std::fopen(errors.c_str(), "r");
    if (err != nullptr) {
        while ((count = std::fread(buffer.data(), 1, buffer.size(), err)) > 0)
            result.Errors.append(buffer.data(), count);
        std::fclose(err);
    }
    return result;
}

// The shell's own lookup decides, by its exit status. The name goes in unquoted, so pass plain
// program names only.
bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class InstallTest : public ::testing::Test {
protected:
    // Runs the install once for the whole suite and asserts nothing itself. The tests share the
    // result, and each starts by checking install_.Status, so a failed install stops them there.
    static void SetUpTestSuite() {
        // The process id keeps simultaneous test runs apart, and remove_all clears what an earlier
        // run with the same id left behind.
        scratch_ = fs::temp_directory_path() / ("velk-install-" + std::to_string(::getpid()));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
        // DESTDIR is put in front of the prefix, so the files end up under stage/opt/velk and the
        // real /opt is not touched.
        install_ = RunCommand("DESTDIR='" + (scratch_ / "stage").string() + "' cmake --install '" +
                                  BinaryPath("") + "' --prefix /opt/velk --strip",
                              scratch_);
        prefix_ = scratch_ / "stage" / "opt" / "velk";
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }

    static inline fs::path scratch_;
    static inline fs::path prefix_;
    static inline CommandResult install_;
};

TEST_F(InstallTest, ProgramsManualAndDocumentLandUnderThePrefixInDestdir) {
    ASSERT_EQ(install_.Status, 0) << install_.Output << install_.Errors;
    for (const char* program : {"velk", "velk-mono", "velk-color"}) {
        const fs::path path = prefix_ / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(::access(path.c_str(), X_OK), 0) << path << " is not executable";
        const fs::path page = prefix_ / "share/man/man1" / (std::string(program) + ".1");
        EXPECT_TRUE(fs::is_regular_file(page)) << page;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/doc/velk/host-mapping.md"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/doc/velk/LICENSE"));
}

TEST_F(InstallTest, InstalledProgramsCarryNoSymbolsOrDebugInformation) {
    ASSERT_EQ(install_.Status, 0);
    for (const char* program : {"velk", "velk-mono", "velk-color"}) {
        const std::string path = (prefix_ / "bin" / program).string();
        const CommandResult sections = RunCommand("readelf -S --wide '" + path + "'", scratch_);
        ASSERT_EQ(sections.Status, 0) << sections.Errors;
        // Guards the two searches below, which would also pass on output that lists no sections at
        // all.
        ASSERT_NE(sections.Output.find(".text"), std::string::npos) << "not a program: " << path;
        EXPECT_EQ(sections.Output.find(".symtab"), std::string::npos) << path;
        EXPECT_EQ(sections.Output.find(".debug_"), std::string::npos) << path;
    }
}

TEST_F(InstallTest, InstalledProgramShowsTheUsageScreen) {
    ASSERT_EQ(install_.Status, 0);
    // Without arguments the program shows its usage screen; the empty input keeps it from waiting
    // on a terminal.
    const CommandResult usage =
        RunCommand("'" + (prefix_ / "bin/velk-mono").string() + "' </dev/null", scratch_);
    EXPECT_EQ(usage.Status, 2);
    EXPECT_NE(usage.Output.find("(monochrome only version)"), std::string::npos) << usage.Output;
}

TEST_F(InstallTest, ManualRendersWithoutWarningsForEachProgram) {
    ASSERT_EQ(install_.Status, 0);
    if (!HaveProgram("man")) GTEST_SKIP() << "man is not installed";
    const std::string manual = (prefix_ / "share/man").string();
    const CommandResult page =
        RunCommand("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l '" + manual + "/man1/velk.1'", scratch_);
    EXPECT_EQ(page.Status, 0);
    // A warning need not change the exit status, so the error stream has to be empty as well.
    EXPECT_EQ(page.Errors, "") << "warnings while rendering the page";
    for (const char* section : {"SYNOPSIS", "EXIT STATUS", "VELK_DRIVES", "COMSPEC", "velk-mono"}) {
        EXPECT_NE(page.Output.find(section), std::string::npos) << section;
    }
    // Each variant's page, installed and from the checkout, names the variant and leads
    // to the whole manual.
    for (const char* variant : {"velk-mono", "velk-color"}) {
        const std::string checkout = std::string(VELK_SOURCE_DIR) + "/docs/" + variant + ".1";
        // The first command finds the page by name in the installed tree, the second opens the
        // checkout's file by path, so both copies are checked.
        for (const std::string& command :
             {"man --warnings -M '" + manual + "' " + variant, "man --warnings -l '" + checkout + "'"}) {
            SCOPED_TRACE(command);
            const CommandResult other = RunCommand("MANWIDTH=80 LC_ALL=C.UTF-8 " + command, scratch_);
            EXPECT_EQ(other.Status, 0) << other.Errors;
            EXPECT_EQ(other.Errors, "");
            EXPECT_NE(other.Output.find(std::string(variant) + " - find files"), std::string::npos)
                << other.Output;
            EXPECT_NE(other.Output.find("velk(1)"), std::string::npos) << other.Output;
        }
    }
}

TEST_F(InstallTest, ManualPassesTheLinterWhenOneIsThere) {
    ASSERT_EQ(install_.Status, 0);
    if (!HaveProgram("mandoc")) GTEST_SKIP() << "mandoc is not installed";
    for (const char* page : {"velk.1", "velk-mono.1", "velk-color.1"}) {
        const CommandResult lint = RunCommand(
            "mandoc -T lint -W warning '" + (prefix_ / "share/man/man1" / page).string() + "'", scratch_);
        // The warning level is the lowest that affects the exit status, so 0 means no warnings or
        // errors; milder style remarks pass.
        EXPECT_EQ(lint.Status, 0) << page << lint.Output << lint.Errors;
    }
}

}  // namespace
