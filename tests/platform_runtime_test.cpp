// The run-time support: the exit procedure chain, halts and faults inside it, the fault
// report, unexpected exceptions, and the in-process harness that runs a program body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/runtime.hpp"
#include "support/in_process.hpp"

using namespace platform;

namespace {

// The exit procedures and program bodies here capture nothing, so what they saw leaves the run
// through this variable, which the test reads once the run is over.
std::string trace;

// Each entry holds the state at the moment the step runs: a step after Halt(7) adds "program(7) ",
// one after RunError(2) adds "program(2,fault) ". The trailing space belongs to the entry, so
// expected traces end with one.
void Record(const char* step) {
    trace += step;
    trace += "(" + std::to_string(ExitCode) + (ErrorAddr != nullptr ? ",fault" : "") + ") ";
}

void EarlierProcedure() { Record("earlier"); }

// The chain is a single pointer, so a procedure that wants a successor must install it itself.
// Without this assignment the trace would end after "program".
void ProgramProcedure() {
    Record("program");
    ExitProc = EarlierProcedure;
}

// The successor is installed before the fault, since nothing after RunError runs; "unreached"
// would turn up in the trace if it returned.
void FailingProcedure() {
    ExitProc = EarlierProcedure;
    RunError(3);
    Record("unreached");
}

// Clearing first keeps one run's entries out of the next; the trace stays readable after the
// return.
ScenarioResult RunBody(ProgramBody body) {
    trace.clear();
    return RunProgramHeadless(body);
}

// Group 1 captures the code. The address is matched only by its shape, two groups of four
// uppercase hex digits.
const std::regex FaultLine(R"(Runtime error (\d+) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");

}  // namespace

TEST(ExitChain, EveryEndRunsTheChainInOrder) {
    struct Case {
        const char* name;
        ProgramBody body;
        int code;
        std::string trace;
    };
    const Case cases[] = {
        {"normal end",
         [](std::span<const std::string>) {
             ExitProc = EarlierProcedure;
             ExitProc = ProgramProcedure;  // the program keeps the earlier one and chains to it
         },
         0, "program(0) earlier(0) "},
        {"halt",
         [](std::span<const std::string>) {
             ExitProc = ProgramProcedure;
             Halt(7);
         },
         7, "program(7) earlier(7) "},
        {"run-time fault",
         [](std::span<const std::string>) {
             ExitProc = ProgramProcedure;
             RunError(2);
         },
         2, "program(2,fault) earlier(2,fault) "},
        {"fault inside an exit procedure",
         [](std::span<const std::string>) {
             // The fault replaces the code of the halt under way: 0 becomes 3, and the remaining
             // procedure sees both the new code and a fault address.
             ExitProc = FailingProcedure;
             Halt(0);
         },
         3, "earlier(3,fault) "},
        {"halt inside an exit procedure",
         [](std::span<const std::string>) {
             // The reverse case: Halt(9) replaces code 5 and also drops the fault address, so the
             // trace reads "earlier(9)" without ",fault".
             ExitProc = [] {
                 ExitProc = EarlierProcedure;
                 Halt(9);
             };
             RunError(5);
         },
         9, "earlier(9) "},
    };
    for (const Case& c : cases) {
        const ScenarioResult result = RunBody(c.body);
        EXPECT_EQ(result.ExitCode, c.code) << c.name;
        EXPECT_EQ(trace, c.trace) << c.name;
    }
}

TEST(ExitChain, FaultsAreReportedAfterTheChainAndOthersAreNot) {
    struct Case {
        const char* name;
        ProgramBody body;
        int code;
        bool reported;
    };
    // An exception that leaves the body ends as fault 217, except std::bad_alloc, which shares 203
    // with an overflow of the heap arena.
    const Case cases[] = {
        {"normal end", [](std::span<const std::string>) { WriteText("bye\r\n"); }, 0, false},
        {"halt", [](std::span<const std::string>) { Halt(4); }, 4, false},
        {"run-time fault", [](std::span<const std::string>) { RunError(3); }, 3, true},
        {"unexpected exception", [](std::span<const std::string>) { throw std::runtime_error("surprise"); },
         217, true},
        {"host memory exhausted", [](std::span<const std::string>) { throw std::bad_alloc(); }, 203, true},
        {"heap overflow", [](std::span<const std::string>) { HeapAllocate(HeapArenaSize + 1); }, 203, true},
    };
    for (const Case& c : cases) {
        const ScenarioResult result = RunBody(c.body);
        EXPECT_EQ(result.ExitCode, c.code) << c.name;
        std::smatch match;
        // The match holds iterators into LineOutput, so the result must outlive it.
        const bool found = std::regex_search(result.LineOutput, match, FaultLine);
        EXPECT_EQ(found, c.reported) << c.name << ": " << result.LineOutput;
        if (found) {
            EXPECT_EQ(match[1], std::to_string(c.code)) << c.name;
        }
    }
}

TEST(ExitChain, TheReportFollowsTheClosingLinesOfTheExitProcedure) {
    const ScenarioResult result = RunBody([](std::span<const std::string>) {
        ExitProc = [] { WriteLine("An error has occurred."); };
        RunError(100);
    });
    EXPECT_EQ(result.ExitCode, 100);
    // Matching the whole output, not searching it, also proves that the report appears once and
    // that nothing else is written.
    EXPECT_TRUE(std::regex_match(
        result.LineOutput,
        std::regex(R"(An error has occurred\.\r\nRuntime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)")))
        << result.LineOutput;
}

namespace {
std::string seenWords;
std::string seenVariable;
}  // namespace

TEST(InProcessHarness, RunsABodyWithWordsKeysEnvironmentAndScreens) {
    // A variable already set outside would make the later check that it is gone meaningless.
    ASSERT_EQ(std::getenv("VELK_HARNESS_PROBE"), nullptr);
    Scenario scenario;
    scenario.Words = {"*.TXT", "CD"};
    scenario.Keys = {CharKey('a'), KeyDown};
    scenario.Environment = {{"VELK_HARNESS_PROBE", "on"}};
    // Differs from mode 3, which a run otherwise starts in, so ending in 7 shows that the mode was
    // kept.
    scenario.StartMode = 7;
    seenWords.clear();
    const ScenarioResult result = RunScenarioWith(scenario, [](std::span<const std::string> words) {
        for (const auto& word : words) seenWords += word + " ";
        // The text is copied during the run because the pointer may not survive the environment
        // being put back.
        const char* value = std::getenv("VELK_HARNESS_PROBE");
        seenVariable = value != nullptr ? value : "";
        BeginFullScreen(std::nullopt);  // keeps the mode in force
        WriteText("first");
        ReadKey();
        WriteText(" second");
        // The loop has no exit of its own: two reads use up Down, and the next finds no key left,
        // where the harness ends the run with 255.
        for (;;) ReadKey();
    });
    EXPECT_EQ(seenWords, "*.TXT CD ");
    EXPECT_EQ(seenVariable, "on");
    EXPECT_EQ(std::getenv("VELK_HARNESS_PROBE"), nullptr) << "the environment is put back";
    EXPECT_EQ(result.ExitCode, 255) << "the program waited after the last key";
    ASSERT_EQ(result.ScreenAtKey.size(), 3u);  // 'a', Down (one key, two reads), then the wait after
    // The padding shows that " second" was not yet on the screen when the first key was awaited.
    EXPECT_EQ(TextAt(result.ScreenAtKey[0], 1, 1, 12), "first       ");
    EXPECT_EQ(TextAt(result.ScreenAtKey[1], 1, 1, 12), "first second");
    EXPECT_EQ(TextAt(result.FinalScreen, 1, 1, 12), "first second");
    EXPECT_EQ(result.VideoMode, 7);
    EXPECT_TRUE(result.EnteredFullScreen);
    EXPECT_FALSE(result.LeftFullScreen);
}

TEST(InProcessHarness, EachRunStartsFromTheStartState) {
    // This run only leaves state behind: colour, heap, video mode, window and an exit procedure.
    // Its result is ignored.
    RunBody([](std::span<const std::string>) {
        TextAttr = 0x4E;
        HeapAllocate(1000);
        BeginFullScreen(7);
        SetWindow(5, 5, 10, 10);
        ExitProc = [] { Halt(3); };
    });
    const ScenarioResult result = RunBody([](std::span<const std::string>) {
        // Codes 1 and 2 tell a failed check of the variables from a failed check of the window.
        if (TextAttr != 7 || HeapFreeBytes() != 384000 || ExitProc != nullptr || InFullScreen() ||
            CurrentVideoMode() != 3)
            Halt(1);
        BeginFullScreen(std::nullopt);
        // Column 80 can be reached only if the narrow window of the first run is gone.
        MoveCursor(80, 25);
        if (WhereColumn() != 80) Halt(2);
    });
    EXPECT_EQ(result.ExitCode, 0);
}

TEST(InProcessHarness, FullScreenIsRefusedOffATerminal) {
    Scenario scenario;
    scenario.Interactive = false;
    const ScenarioResult result = RunScenarioWith(scenario, [](std::span<const std::string>) {
        WriteLine("usage can be piped");
        // Off a terminal this call ends the program with code 1, so the line written before it is
        // kept and "never" is not written.
        BeginFullScreen(3);
        WriteLine("never");
    });
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.LineOutput, "usage can be piped\r\n");
    EXPECT_FALSE(result.EnteredFullScreen);
}
