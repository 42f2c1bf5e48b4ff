// File names put into shell command lines: the quoting table, and the same lines run
// through real shells to show that a name never changes what the command does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/name_quoting.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace fs = std::filesystem;

namespace {

TEST(QuotedName, QuotesEverythingButPlainNames) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"FOO.TXT", "FOO.TXT"},
        {"a_b+c-d,e@f%g=h:i", "a_b+c-d,e@f%g=h:i"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"-rf", "./-rf"},
        {"-a b", "'./-a b'"},
        {"~user", "'~user'"},
        {"*", "'*'"},
        {"$(id)", "'$(id)'"},
        {"line\nbreak", "'line\nbreak'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"bad\xff", "'bad\xff'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotedName(c.name), c.expected) << c.name;
}

TEST(BuildCommandLine, ReplacesEachMarkOnceAndKeepsTheWholeLine) {
    EXPECT_EQ(BuildCommandLine("TYPE ~", "FOO.TXT"), "TYPE FOO.TXT ");
    EXPECT_EQ(BuildCommandLine("cp ~ ~.bak", "a"), "cp a  a .bak");
    // Text put in is not searched again.
    EXPECT_EQ(BuildCommandLine("echo ~", "a~b"), "echo 'a~b' ");
    EXPECT_EQ(BuildCommandLine("ls", "x"), "ls");
    const std::string longName(200, 'n');
    EXPECT_EQ(BuildCommandLine("rm ~", longName).size(), 3 + 200 + 1u);
    // Inside the user's quotes the name stands without the blank, which would be part of it.
    EXPECT_EQ(BuildCommandLine("cat \"~\"", "FOO.TXT"), "cat \"FOO.TXT\"");
    EXPECT_EQ(BuildCommandLine("cat '~'", "a b"), "cat '''a b'''");
}

// ---- the same lines through real shells ----------------------------------------------

// Names that would run a command of their own, or split, or glob, if put in raw.
const std::vector<std::string>& InjectionCorpus() {
    static const std::vector<std::string> names = {
        "plain.txt",
        "with blank",
        "it's",
        "say \"hi\"",
        "a;touch PWNED",
        "a|touch PWNED",
        "a&touch PWNED",
        "$(touch PWNED)",
        "`touch PWNED`",
        "new\nline",
        "-n",
        "-e x",
        "*",
        "~",
        "caf\xc3\xa9 \xe2\x94\x80",
        "bad\xff\xfe",
        "back\\slash",
        "tab\there",
    };
    return names;
}

// Runs shell -c line in folder, as the command interpreter is started.
int RunShell(const std::string& shell, const std::string& line, const fs::path& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(shell.c_str(), shell.c_str(), "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NamesThroughShell : public ::testing::TestWithParam<std::string> {};

TEST_P(NamesThroughShell, LogsEachNameExactlyAndRunsNothingElse) {
    const std::string shell = GetParam();
    if (access(shell.c_str(), X_OK) != 0) GTEST_SKIP() << shell << " is not installed";

    const ScratchFolder scratch("velk-quoting");
    const fs::path& folder = scratch.Root();
    for (const auto& name : InjectionCorpus()) std::ofstream(folder / name) << "x";

    // The mark as typed, and inside the user's own quotes, after a backslash, in substitutions.
    std::vector<std::string> templates = {
        "printf '%s\\n' ~ >> LOG",
        "printf '%s\\n' \"~\" >> LOG",
        "printf '%s\\n' '~' >> LOG",
        "printf '%s\\n' \\~ >> LOG",
        "printf '%s\\n' \"$(printf '%s' ~)\" >> LOG",
        "printf '%s\\n' \"`printf '%s' ~`\" >> LOG",
        "printf '%s\\n' \"$(printf '%s' \"~\")\" >> LOG",
    };
    // Only some shells know $'...'; the others read it as "$" and plain single quotes.
    templates.push_back(shell.ends_with("bash") ? "printf '%s\\n' $'~' >> LOG" : "printf '%s\\n' '~' >> LOG");
    for (const auto& commandTemplate : templates) {
        for (const auto& name : InjectionCorpus())
            EXPECT_EQ(RunShell(shell, BuildCommandLine(commandTemplate, name), folder), 0) << commandTemplate << name;
    }

    std::ifstream log(folder / "LOG", std::ios::binary);
    std::stringstream logged;
    logged << log.rdbuf();
    std::string expected;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        for (const auto& name : InjectionCorpus()) {
            // printf gets the "./" form for a name that begins with "-".
            expected += (name.front() == '-' ? "./" : "") + name + "\n";
        }
    }
    EXPECT_EQ(logged.str(), expected);
    EXPECT_FALSE(fs::exists(folder / "PWNED"));
}

INSTANTIATE_TEST_SUITE_P(Shells, NamesThroughShell, ::testing::Values("/bin/sh", "/bin/dash", "/bin/bash"));

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The whole way: the names on a fixture drive, all tagged, one command per file.
TEST_P(NamesThroughShell, TaggedFilesWithHostileNamesRunTheCommandAsTyped) {
    const std::string shell = GetParam();
    if (access(shell.c_str(), X_OK) != 0) GTEST_SKIP() << shell << " is not installed";
    const ScratchFolder scratch("velk-inject");
    const fs::path& root = scratch.Root();
    scratch.MakeFolder("drive/sub");
    std::string expected;
    for (const auto& name : InjectionCorpus()) {
        std::ofstream(root / "drive/sub" / name) << "x";
        expected += (name.front() == '-' ? "./" : "") + name + "\n";
    }

    Scenario scenario;
    scenario.Words = {"*.*"};
    scenario.Environment = {{"VELK_DRIVES", scratch.Setting("C=@/drive")}, {"COMSPEC", shell}};
    scenario.WorkingDirectory = (root / "drive").string();
    scenario.Keys = {CharKey('T'), KeyEnter};
    const auto typed = TypeText("printf '%s\\n' ~ >> " + (root / "LOG").string());
    scenario.Keys.insert(scenario.Keys.end(), typed.begin(), typed.end());
    scenario.Keys.insert(scenario.Keys.end(), {KeyEnter, KeySpace, KeyEsc});
    const ScenarioResult result = RunScenario(scenario);

    EXPECT_EQ(result.ExitCode, 0);
    std::ifstream log(root / "LOG", std::ios::binary);
    std::stringstream logged;
    logged << log.rdbuf();
    // Sorted lines: the list order is the walk's, the bytes of every name must be exact.
    EXPECT_EQ(SortedLines(logged.str()), SortedLines(expected));
    EXPECT_FALSE(fs::exists(root / "drive/sub/PWNED"));
    for (const auto& name : InjectionCorpus()) EXPECT_TRUE(fs::exists(root / "drive/sub" / name)) << name;
}

}  // namespace
