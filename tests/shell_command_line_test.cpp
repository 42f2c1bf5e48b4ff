// The built programs started on a pseudo-terminal: --help and --version answer on
// standard output, and a faulty VELK_DRIVES is refused on standard error, in both cases
// without a byte sent to the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/text/cp437.hpp"
#include "shell/deliverable.hpp"
#include "shell/standard_options.hpp"
#include "shell/usage_screen.hpp"
#include "support/test_paths.hpp"

namespace {

struct ProgramRun {
    int Status = -1;       // exit code; -1 when the program did not end by itself
    std::string Output;    // standard output when it is a pipe
    std::string Errors;    // standard error (a pipe)
    std::string Terminal;  // what reached the terminal
};

enum class Output { Pipe, Terminal };

// Runs a built program with the words and environment additions. Its controlling
// terminal and standard input are a pseudo-terminal, standard error is a pipe, and
// standard output is either.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& words,
                      const std::map<std::string, std::string>& environment, Output output = Output::Pipe) {
    ProgramRun run;
    int outputPipe[2], errors[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) return run;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        if (output == Output::Pipe) dup2(outputPipe[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        const std::string path = BinaryPath(program);
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};  // NOLINT: exec's type
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));  // NOLINT
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(outputPipe[1]);
    close(errors[1]);
    struct Stream {
        int Fd;
        std::string* Into;
    };
    std::vector<Stream> open = {
        {master, &run.Terminal}, {outputPipe[0], &run.Output}, {errors[0], &run.Errors}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The pipes end when the program does; the terminal end stays readable until then.
    while (open.size() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polled;
        for (const Stream& stream : open) polled.push_back({stream.Fd, POLLIN, 0});
        if (poll(polled.data(), polled.size(), 100) <= 0) continue;
        for (std::size_t i = polled.size(); i-- > 0;) {
            if (polled[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t count = read(open[i].Fd, buffer, sizeof buffer);
            if (count > 0) {
                open[i].Into->append(buffer, static_cast<std::size_t>(count));
            } else if (open[i].Fd != master) {
                close(open[i].Fd);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Stream& stream : open) {
        if (stream.Fd != master) close(stream.Fd);
    }
    int status = 0;
    if (open.size() > 1) kill(child, SIGKILL);
    waitpid(child, &status, 0);
    // Whatever the program wrote to the terminal before it ended.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t count; (count = read(master, buffer, sizeof buffer)) > 0;)
        run.Terminal.append(buffer, static_cast<std::size_t>(count));
    close(master);
    if (WIFEXITED(status)) run.Status = WEXITSTATUS(status);
    return run;
}

std::string UsageText(Deliverable deliverable) {
    std::string text;
    for (const std::string& line : UsageScreenLines(TraitsOf(deliverable)))
        text += platform::Cp437ToUtf8(line) + "\n";
    return text;
}

TEST(StandardOptions, HelpAndVersionAnswerOnStandardOutputOnly) {
    struct Case {
        const char* Program;
        std::vector<std::string> Words;
        std::string Output;
    };
    const Case cases[] = {
        {"velk", {"--help"}, UsageText(Deliverable::Velk)},
        {"velk-mono", {"-h"}, UsageText(Deliverable::VelkMono)},
        {"velk-color", {"--help", "C", "M"}, UsageText(Deliverable::VelkColor)},
        {"velk", {"--version"}, "velk 3.0\n"},
        {"velk-mono", {"--version"}, "velk-mono 3.0\n"},
        {"velk-color", {"--version", "*.TXT"}, "velk-color 3.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Program) + " " + c.Words[0]);
        // A faulty drive setting does not stand in the way of either answer.
        const ProgramRun run = RunProgram(c.Program, c.Words, {{"VELK_DRIVES", "CC=/"}});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Output, c.Output);
        EXPECT_EQ(run.Errors, "");
        EXPECT_EQ(run.Terminal, "") << "nothing is drawn";
    }
}

TEST(StandardOptions, AnyOtherFirstWordIsThePattern) {
    for (const char* word : {"--helpme", "-H", "--HELP", "--Version", "-", "--", "-v", "*.TXT", ""}) {
        EXPECT_FALSE(AnswerStandardOption(word).has_value()) << word;
    }
}

TEST(StandardOptions, AnAnswerThatCannotBeWrittenEndsWithAFailure) {
    const std::string command = "'" + BinaryPath("velk") + "' --version >/dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST(DriveSettingCheck, AFaultySettingIsRefusedBeforeAnythingIsDrawn) {
    struct Case {
        std::string Setting;
        std::vector<std::string> Messages;  // each a whole line of standard error
    };
    const Case cases[] = {
        {"C=/tmp;c=/", {"velk: VELK_DRIVES: \"c=/\" gives drive C: a second time"}},
        {"CD=/tmp", {"velk: VELK_DRIVES: \"CD=/tmp\" is not a drive letter, \"=\" and a folder"}},
        {"C=/tmp;/srv/data;=/x",
         {"velk: VELK_DRIVES: \"/srv/data\" is not a drive letter, \"=\" and a folder",
          "velk: VELK_DRIVES: \"=/x\" is not a drive letter, \"=\" and a folder"}},
        {" ; ;", {"velk: VELK_DRIVES: \" ; ;\" names no drive"}},
        {"C=", {"velk: VELK_DRIVES: \"C=\" names no folder"}},
        {"C= ;d=", {"velk: VELK_DRIVES: \"C= ;d=\" names no folder"}},
        // A name's own bytes are shown escaped, never sent to the terminal as they are.
        {"\x1b[2J=/tmp", {"velk: VELK_DRIVES: \"\\x1B[2J=/tmp\" is not a drive letter, \"=\" and a folder"}},
        {"\xff\\\xc3\xa9=/tmp",
         {"velk: VELK_DRIVES: \"\\xFF\\\\\xc3\xa9=/tmp\" is not a drive letter, \"=\" and a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        // Standard output on the terminal, as when started from a shell.
        const ProgramRun run =
            RunProgram("velk", {"*.TXT", "C"}, {{"VELK_DRIVES", c.Setting}}, Output::Terminal);
        EXPECT_EQ(run.Status, 2);
        std::string expected;
        for (const std::string& message : c.Messages) expected += message + "\n";
        EXPECT_EQ(run.Errors, expected);
        EXPECT_EQ(run.Terminal, "") << "nothing is drawn";
    }
}

TEST(HeapSettingCheck, AFaultyHeapSizeIsRefusedBeforeAnythingIsDrawn) {
    struct Case {
        std::map<std::string, std::string> Environment;
        std::vector<std::string> Messages;  // each a whole line of standard error
    };
    const std::string range = " (from 384000 bytes to 64G)";
    const Case cases[] = {
        {{{"VELK_HEAP", "100K"}}, {"velk: VELK_HEAP: \"100K\" is less than the heap needs" + range}},
        {{{"VELK_HEAP", "65G"}}, {"velk: VELK_HEAP: \"65G\" is more than the heap may be" + range}},
        {{{"VELK_HEAP", "\x1b]0;x\a1G"}},
         {"velk: VELK_HEAP: \"\\x1B]0;x\\x071G\" is not a number of bytes (digits, then K, M or G if you "
          "like)"}},
        // Both settings are checked; each fault is named.
        {{{"VELK_HEAP", "1 G"}, {"VELK_DRIVES", "CD=/tmp"}},
         {"velk: VELK_DRIVES: \"CD=/tmp\" is not a drive letter, \"=\" and a folder",
          "velk: VELK_HEAP: \"1 G\" is not a number of bytes (digits, then K, M or G if you like)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Environment.at("VELK_HEAP"));
        const ProgramRun run = RunProgram("velk", {"*.TXT", "C"}, c.Environment, Output::Terminal);
        EXPECT_EQ(run.Status, 2);
        std::string expected;
        for (const std::string& message : c.Messages) expected += message + "\n";
        EXPECT_EQ(run.Errors, expected);
        EXPECT_EQ(run.Terminal, "") << "nothing is drawn";
    }
}

}  // namespace
