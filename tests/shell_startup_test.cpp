// Start-up: the command line read into the globals, the option M, the third-word test,
// the usage screen of each deliverable and the word-count rule of velk-mono and velk-color.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/dos_command.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/result_list.hpp"
#include "shell/deliverable.hpp"
#include "shell/exit_handler.hpp"
#include "shell/presentation.hpp"
#include "shell/startup.hpp"
#include "shell/usage_screen.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

// Runs StartUp on a headless console and keeps the exit chain and heap hook as they were.
class StartUpTest : public ::testing::Test {
protected:
    // Start-up replaces these two process-wide hooks, so the values in force before the test are
    // kept here, after the DOS services are up and before any run.
    void SetUp() override {
        platform::StartDosServices();
        savedExitProc_ = platform::ExitProc;
        savedHeapError_ = platform::HeapError;
    }
    // The hooks go back first, then the program's globals are reset, so a later test in the same
    // process meets neither this test's handlers nor its pattern, drive list or counters.
    void TearDown() override {
        platform::ExitProc = savedExitProc_;
        platform::HeapError = savedHeapError_;
        ResetProgramGlobals();
    }
    // A snapshot taken right after start-up, filled in the same way whether start-up returned or
    // ended the program.
    struct Outcome {
        int Code = -1;  // the exit code when start-up ended the program, -1 at the hand-off
        bool ExitHandlerInstalled = false;
        bool HeapHookInstalled = false;
        platform::ExitProcedure Saved = nullptr;
    };
    // Start-up on a headless console in which a marker exit procedure is in force.
    static Outcome Run(Deliverable deliverable, const std::vector<std::string>& words) {
        // StartUp is given the words alone; which of the three programs it plays is read from this
        // global, so it has to be set before the call.
        ThisDeliverable = deliverable;
        HeadlessConsole console;
        // The marker is set again for each run because several runs share one test without a
        // TearDown between them. Otherwise an ExitHandler left by the row before would make a run
        // that ended early look as if it had installed its own.
        platform::ExitProc = PreviousExitProcedure;
        Outcome outcome;
        try {
            StartUp(words);
        } catch (const platform::ProgramHalt& halt) {
            // Ending the program is an exception here, which lets the test process live on. When
            // nothing is thrown Code stays -1, a value that can't be confused with the exit codes
            // 0, 2 and 255 used in these tests.
            outcome.Code = halt.Code;
        }
        // The hooks are compared after the try block so that the result also holds for a run that
        // ended halfway through start-up.
        outcome.ExitHandlerInstalled = platform::ExitProc == ExitHandler;
        outcome.HeapHookInstalled = platform::HeapError == HeapErrorHandler;
        outcome.Saved = SavedExitProc;
        return outcome;
    }
    // It has nothing to do: just its address counts, as a value that differs from both ExitHandler
    // and null.
    static void PreviousExitProcedure() {}

private:
    platform::ExitProcedure savedExitProc_ = nullptr;
    platform::HeapErrorFunction savedHeapError_ = nullptr;
};

// One row of the table below: the words typed, then the globals expected once start-up has handed
// over to the search.
struct CommandLine {
    Deliverable Program;
    std::vector<std::string> Words;
    const char* Filespec;  // for the runs that reach the hand-off
    const char* DriveList;
    bool Mono;
};

TEST_F(StartUpTest, CommandLinesThatReachTheSearchSetPatternDrivesAndPresentation) {
    // A two-byte UTF-8 letter followed by a lone byte that is no valid UTF-8. Both must come
    // through unchanged while the plain letters around them are raised.
    const std::string accented = "caf\xC3\xA9\x82*.txt";
    // For velk a final M in either case is the option, but the position decides: alone it is the
    // file pattern, and in "M M" the first is drive M and the second the option. The other two
    // programs take a second word M as a drive. In the drive list a letter seen before is dropped
    // and the order kept: ABCBCADDA gives A, B, C, skips B, C and A, adds D, skips D and A,
    // leaving ABCD. Case counts, so aA keeps both letters, and unlike the pattern the list isn't
    // raised.
    const CommandLine lines[] = {
        {Deliverable::Velk, {"*.EXE", "M"}, "*.EXE", "", true},
        {Deliverable::Velk, {"*.EXE", "m"}, "*.EXE", "", true},
        {Deliverable::Velk, {"*.EXE", "AD", "m"}, "*.EXE", "AD", true},
        {Deliverable::Velk, {"*.EXE", "M", "M"}, "*.EXE", "M", true},
        {Deliverable::Velk, {"*.EXE", "AD", "M", "EXTRA"}, "*.EXE", "AD", true},
        {Deliverable::Velk, {"m"}, "M", "", false},
        {Deliverable::Velk, {"*.exe"}, "*.EXE", "", false},
        {Deliverable::Velk, {accented}, "CAF\xC3\xA9\x82*.TXT", "", false},
        {Deliverable::Velk, {"*.EXE", "AAA"}, "*.EXE", "A", false},
        {Deliverable::Velk, {"*.EXE", "ABA"}, "*.EXE", "AB", false},
        {Deliverable::Velk, {"*.EXE", "ADA"}, "*.EXE", "AD", false},
        {Deliverable::Velk, {"*.EXE", "DED"}, "*.EXE", "DE", false},
        {Deliverable::Velk, {"*.EXE", "aA"}, "*.EXE", "aA", false},
        {Deliverable::Velk, {"*.EXE", "ABCBCADDA"}, "*.EXE", "ABCD", false},
        {Deliverable::Velk, {"*.EXE", "D", "M"}, "*.EXE", "D", true},
        {Deliverable::VelkMono, {"*.EXE"}, "*.EXE", "", true},
        {Deliverable::VelkMono, {"*.EXE", "M"}, "*.EXE", "M", true},
        {Deliverable::VelkColor, {"*.EXE", "m"}, "*.EXE", "m", false},
    };
    for (const CommandLine& line : lines) {
        std::string trace = "program " + std::to_string(static_cast<int>(line.Program)) + ":";
        for (const std::string& word : line.Words) trace += " [" + word + "]";
        SCOPED_TRACE(trace);
        // An assertion that stops the test, since the globals checked next have no settled meaning
        // for a run that ended early.
        ASSERT_EQ(Run(line.Program, line.Words).Code, -1) << "start-up must reach the search";
        EXPECT_EQ(Filespec.View(), line.Filespec);
        EXPECT_EQ(DriveList.View(), line.DriveList);
        EXPECT_EQ(MonoMode, line.Mono);
        // The count covers the pattern and the drive list, not the option or surplus words: "*.EXE
        // M" gives 1, while "*.EXE AD M EXTRA" gives 2.
        EXPECT_EQ(ArgCount, line.DriveList[0] == '\0' ? 1 : 2);
    }
}

TEST_F(StartUpTest, CommandLinesThatEndAtStartUpGiveCode2) {
    struct Ending {
        Deliverable Program;
        std::vector<std::string> Words;
        bool ExitProcedureInstalled;  // false: ended before step 10 (invalid parameter)
    };
    // velk refuses a third word other than a single M, and an M in fourth place doesn't rescue a
    // bad third one. velk-mono and velk-color accept two words at most, so a third word, even M,
    // leads to the usage screen.
    const Ending endings[] = {
        {Deliverable::Velk, {}, true},
        {Deliverable::Velk, {"*.EXE", "AD", "X"}, false},
        {Deliverable::Velk, {"*.EXE", "AD", "MM"}, false},
        {Deliverable::Velk, {"*.EXE", "AD", "x", "M"}, false},
        {Deliverable::VelkMono, {}, true},
        {Deliverable::VelkMono, {"*.EXE", "D", "M"}, true},
        {Deliverable::VelkColor, {"*.EXE", "AD", "X"}, true},
        {Deliverable::VelkColor, {"*.EXE", "AD", "M", "EXTRA"}, true},
    };
    for (const Ending& ending : endings) {
        std::string trace = "program " + std::to_string(static_cast<int>(ending.Program)) + ":";
        for (const std::string& word : ending.Words) trace += " [" + word + "]";
        SCOPED_TRACE(trace);
        const Outcome outcome = Run(ending.Program, ending.Words);
        EXPECT_EQ(outcome.Code, 2);
        // Both kinds of ending give code 2; whether the exit handler was in place by then is what
        // tells them apart.
        EXPECT_EQ(outcome.ExitHandlerInstalled, ending.ExitProcedureInstalled);
    }
}

// What a run before leaves behind does not reach the next one: the counters, the memory
// flag, the drive warning and the remembered command start afresh, as the screens show.
TEST_F(StartUpTest, ARunStartsAfreshWhateverTheRunBeforeLeft) {
    // The files hold 6 and 2 bytes with their line ends, which gives the 8 bytes expected on the
    // list screen below.
    ScratchFolder scratch("velk-afresh");
    scratch.Make("c/ONE.TXT", "12345\n");
    scratch.Make("c/TWO.TXT", "1\n");
    // The scenario runs in this process and shares these globals, so they are given values a fresh
    // run would not show. Counters carried over would give 5 + 2 = 7 files and 999 + 8 = 1007
    // bytes instead of 2 and 8.
    FileCount = 5;
    TagCount = 3;
    TotalBytes = 999;
    Sorted = true;
    OutOfMemory = true;
    DriveWarningPending = false;
    LastCommand = "DEL ~";
    DriveCount = 4;
    Scenario scenario;
    // Q comes first and its folder is never made, so the warning is on screen before the list of
    // what C holds.
    scenario.Words = {"*.TXT", "QC"};
    // The missing drive's message, the list (Enter asks for a command), the prompt (Esc
    // goes back), the list again (Esc ends).
    scenario.Keys = {KeyEnter, KeyEnter, KeyEsc, KeyEsc};
    scenario.Environment["VELK_DRIVES"] = scratch.Setting("C=@/c;Q=@/missing");
    scenario.WorkingDirectory = scratch.Host("c");
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(result.ExitCode, 0);
    // One screen is kept for each key read, four in all. The check must stop the test because the
    // lines below index into them.
    ASSERT_EQ(result.ScreenAtKey.size(), 4u);
    EXPECT_EQ(TextAt(result.ScreenAtKey[0], 14, 15, 11), "No Drive Q:") << "the warning is given again";
    const auto& list = result.ScreenAtKey[1];
    // The text compared ends in a blank, so a longer number that merely starts with 2 would not
    // pass.
    EXPECT_EQ(TextAt(list, 8, 45, 15), "Files found: 2 ") << "matches are stored and counted afresh\n"
                                                          << Dump(list);
    EXPECT_EQ(TextAt(list, 9, 45, 22), "Files take up 8 bytes ") << Dump(list);
    const auto& prompt = result.ScreenAtKey[2];
    EXPECT_EQ(TextAt(prompt, 24, 6, 18), "ENTER DOS COMMAND:") << Dump(prompt);
    EXPECT_EQ(RowText(prompt, 24).find("DEL"), std::string::npos) << "no command is remembered\n"
                                                                  << Dump(prompt);
    EXPECT_EQ(TagCount, 0);
    EXPECT_FALSE(Sorted);
    // Two drives were asked for, but the missing Q isn't counted.
    EXPECT_EQ(DriveCount, 1);
    EXPECT_NE(result.LineOutput.find("Thank You for using PX-Velk Ver. 3.0"), std::string::npos);
}

TEST_F(StartUpTest, OverlongWordsAreCutTo80) {
    // The pattern has 102 characters, so the cut at 80 also removes ".x". The drive list is cut
    // from 93 to 80 letters C, which collapse to one; dropping repeats before the cut would have
    // given CABD.
    ASSERT_EQ(Run(Deliverable::Velk, {std::string(100, 'a') + ".x", std::string(90, 'C') + "ABD"}).Code, -1);
    EXPECT_EQ(Filespec.View(), std::string(80, 'A'));
    EXPECT_EQ(DriveList.View(), "C") << "the drive list is cut to 80 before repeats go";
}

TEST(UpperCase, ChangesOnlyAToZ) {
    EXPECT_EQ(UpperCase("*.exe"), "*.EXE");
    // The bracket, brace and backquote are the direct neighbours of the letter ranges in ASCII, so
    // a range check that is off by one shows up here.
    EXPECT_EQ(UpperCase("a1?z[{`\x82\xE9"), "A1?Z[{`\x82\xE9");
    EXPECT_EQ(UpperCase(std::string(90, 'q')), std::string(80, 'Q'));
    // A character that would pass the 80th byte is left out whole.
    EXPECT_EQ(UpperCase(std::string(79, 'q') + "\xd0\x96"), std::string(79, 'Q'));
    // 78 letters and a two-byte character make exactly 80 bytes, so the character still fits;
    // after 79 letters it would end at byte 81.
    EXPECT_EQ(UpperCase(std::string(78, 'q') + "\xd0\xb6"), std::string(78, 'Q') + "\xd0\xb6");  // ж stays ж
}

// ---- the whole program in process: line output and exit codes ----

std::string Joined(const std::vector<std::string>& lines) {
    // The last line gets its line end too, so a search for the result demands the whole screen as
    // one unbroken block.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(UsageScreen, EachDeliverableShowsItsLinesAndEndsWithCode2) {
    struct Case {
        Deliverable Program;
        std::vector<std::string> Words;
        const char* Line2;
        const char* Line3;
        const char* Line4;
    };
    const Case cases[] = {
        {Deliverable::Velk,
         {},
         "",
         "                Syntax:   VELK Filename.Ext [Drive(s)] [m]",
         "                 Ex. VELK *.EXE ABC M (monochrome option)"},
        {Deliverable::VelkMono,
         {"*.EXE", "D", "M"},
         "                         (monochrome only version)",
         "                Syntax:   VELK Filename.Ext [Drive(s)]",
         "                 Ex. VELK *.EXE ABC"},
        {Deliverable::VelkColor,
         {"*.EXE", "AD", "X"},
         "                            (color only version)",
         "                Syntax:   VELK Filename.Ext [Drive(s)]",
         "                 Ex. VELK *.EXE ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Program));
        const std::vector<std::string> lines = UsageScreenLines(TraitsOf(c.Program));
        // The fixed indices below depend on this count, so the test stops here if it is wrong.
        ASSERT_EQ(lines.size(), 23u);
        EXPECT_EQ(lines[0], "                            PX-VELK Version 3.0");
        EXPECT_EQ(lines[1], c.Line2);
        EXPECT_EQ(lines[2], c.Line3);
        EXPECT_EQ(lines[3], c.Line4);
        for (int empty : {4, 8, 12, 18}) EXPECT_EQ(lines[empty], "") << "line " << empty + 1;
        // At most 79 characters, so no line reaches the last column of an 80-column screen.
        for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;

        Scenario scenario;
        scenario.Program = c.Program;
        scenario.Words = c.Words;
        const ScenarioResult result = RunScenario(scenario);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_NE(result.LineOutput.find(Joined(lines)), std::string::npos) << result.LineOutput;
        // Code 2 is also the code of an invalid parameter, so the absence of that message, and of
        // both closing lines, shows which ending this was.
        EXPECT_EQ(result.LineOutput.find("Invalid parameter"), std::string::npos);
        EXPECT_EQ(result.LineOutput.find("PX-VELK Version 3.0 aborted"), std::string::npos);
        EXPECT_EQ(result.LineOutput.find("Thank You"), std::string::npos);
        EXPECT_FALSE(result.EnteredFullScreen);
    }
}

TEST(UsageScreen, AddressBoxIsASingleLineBox27WideFromColumn25) {
    const std::vector<std::string> lines = UsageScreenLines(TraitsOf(Deliverable::Velk));
    const std::string indent(24, ' ');
    // 24 blanks put the corner in column 25, and two corners around 25 line characters make the
    // width of 27. Each row is then 24 + 27 = 51 bytes long, with its right edge at index 50.
    EXPECT_EQ(lines[13], indent + "\xDA" + std::string(25, '\xC4') + "\xBF");
    EXPECT_EQ(lines[17], indent + "\xC0" + std::string(25, '\xC4') + "\xD9");
    for (int row = 14; row <= 16; ++row) {
        // The length must hold before the right edge is read by index.
        ASSERT_EQ(lines[row].size(), 51u);
        EXPECT_EQ(lines[row].substr(0, 25), indent + "\xB3");
        EXPECT_EQ(lines[row][50], '\xB3');
    }
    EXPECT_NE(lines[14].find("Morvane Technologies"), std::string::npos);
}

TEST(InvalidParameter, VelkRejectsABadThirdWordBeforeRecordingAnything) {
    // One word has the wrong letter; the other begins with the right letter but is too long, so
    // the whole word has to match.
    for (const char* word : {"X", "MM"}) {
        Scenario scenario;
        scenario.Words = {"*.EXE", "AD", word};
        const ScenarioResult result = RunScenario(scenario);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_NE(result.LineOutput.find(std::string("\r\nInvalid parameter  [") + word + "]\r\n\r\n"),
                  std::string::npos)
            << result.LineOutput;
        EXPECT_EQ(result.LineOutput.find("PX-VELK"), std::string::npos) << "no usage screen, no closing line";
        EXPECT_FALSE(result.EnteredFullScreen);
    }
}

// Two empty drives: every search ends with "No Matches Found" and one key.
class EmptyDrives : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.MakeFolder("c");
        scratch_.MakeFolder("d");
    }
    // The scenario has no keys yet; a test adds its own, and a run left without one ends as a
    // break.
    Scenario Make(Deliverable program, std::vector<std::string> words) const {
        Scenario scenario;
        scenario.Program = program;
        scenario.Words = std::move(words);
        scenario.Environment["VELK_DRIVES"] = scratch_.Setting("C=@/c;D=@/d");
        scenario.WorkingDirectory = (root_ / "c").string();
        return scenario;
    }
    // This must stay declared above root_, which is bound to a folder it owns: members are
    // initialised in the order of their declaration.
    ScratchFolder scratch_{"velk-shell"};
    const std::filesystem::path& root_ = scratch_.Root();
};

TEST_F(EmptyDrives, VelkWithDriveAndOptionSearchesThatDriveInMonochrome) {
    Scenario scenario = Make(Deliverable::Velk, {"*.EXE", "D", "M"});
    scenario.Keys = {KeyEnter};
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_TRUE(result.EnteredFullScreen);
    // Mode 7 is the monochrome text mode of the PC; mode 3 is 80-column color.
    EXPECT_EQ(result.VideoMode, 7);
    EXPECT_EQ(DriveCount, 1);
    // The searched drives are numbered from 1.
    EXPECT_EQ(SearchedDrives[1], 'D');
    EXPECT_NE(result.LineOutput.find("Thank You for using PX-Velk Ver. 3.0\r\n"), std::string::npos)
        << result.LineOutput;
}

// The mode follows the deliverable, the option M and, for velk alone, NO_COLOR (set and
// not empty); velk-color and velk-mono are the user's own choice of presentation.
TEST_F(EmptyDrives, VideoModeOfTheRunFollowsTheDeliverable) {
    struct Case {
        Deliverable Program;
        std::vector<std::string> Words;
        int StartMode;
        const char* NoColor;
        int RunMode;
    };
    // Plain velk picks the mode itself: from 7 it goes to 3, and with the option or a non-empty
    // NO_COLOR from 3 to 7. velk-color keeps the mode it finds, 7 as well as 3, and velk-mono goes
    // to 7.
    const Case cases[] = {
        {Deliverable::Velk, {"*.EXE"}, 7, "", 3},         {Deliverable::Velk, {"*.EXE", "m"}, 3, "", 7},
        {Deliverable::VelkMono, {"*.EXE"}, 3, "", 7},     {Deliverable::VelkColor, {"*.EXE"}, 7, "", 7},
        {Deliverable::VelkColor, {"*.EXE"}, 3, "", 3},    {Deliverable::Velk, {"*.EXE"}, 3, "1", 7},
        {Deliverable::Velk, {"*.EXE", "D"}, 3, "yes", 7}, {Deliverable::VelkColor, {"*.EXE"}, 3, "1", 3},
        {Deliverable::VelkMono, {"*.EXE"}, 3, "1", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.Program)) + " from mode " +
                     std::to_string(c.StartMode) + ", NO_COLOR=" + c.NoColor);
        Scenario scenario = Make(c.Program, c.Words);
        scenario.StartMode = c.StartMode;
        // Set in every row, so the rows with an empty value also show that set but empty counts as
        // not set.
        scenario.Environment["NO_COLOR"] = c.NoColor;
        scenario.Keys = {KeyEnter};
        const ScenarioResult result = RunScenario(scenario);
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_TRUE(result.EnteredFullScreen);
        EXPECT_EQ(result.VideoMode, c.RunMode);
    }
}

TEST_F(EmptyDrives, ClosingLineFollowsTheExitCode) {
    struct Case {
        Deliverable Program;
        std::vector<platform::PcKey> Keys;
        int ExitCode;
        const char* ClosingLine;
    };
    // Enter and Esc both dismiss the message and end the run normally with code 0.
    const Case cases[] = {
        {Deliverable::Velk, {KeyEnter}, 0, "Thank You for using PX-Velk Ver. 3.0\r\n"},
        {Deliverable::VelkMono, {KeyEsc}, 0, "Thank You for using PX-Velk Ver. 3.0\r\n"},
        // No key for "No Matches Found": the run ends as after a break.
        {Deliverable::Velk, {}, 255, "PX-VELK Version 3.0 aborted by user.\r\n"},
    };
    for (const Case& c : cases) {
        Scenario scenario = Make(c.Program, {"*.EXE"});
        scenario.Keys = c.Keys;
        const ScenarioResult result = RunScenario(scenario);
        EXPECT_EQ(result.ExitCode, c.ExitCode);
        EXPECT_TRUE(result.LeftFullScreen) << "the main screen is given back";
        EXPECT_NE(result.LineOutput.find(c.ClosingLine), std::string::npos) << result.LineOutput;
    }
}

// Six parts of 27 characters, each with a backslash, and "C:" make 6 * 28 + 2 = 170 characters,
// far past the 80 at which command words are cut.
TEST_F(EmptyDrives, LongStartDirectoryIsKeptWholeAndEnteredAgainAtTheEnd) {
    std::filesystem::path deep = root_ / "c";
    std::string expected = "C:";
    for (int i = 0; i < 6; ++i) {
        const std::string part = "a-rather-long-folder-name-" + std::to_string(i);
        deep /= part;
        expected += "\\" + part;
    }
    std::filesystem::create_directories(deep);
    Scenario scenario = Make(Deliverable::Velk, {"*.EXE"});
    // Replaces the folder set by Make; it still lies under the folder mapped to C, which is why
    // the expected path begins with "C:".
    scenario.WorkingDirectory = deep.string();
    scenario.Keys = {KeyEnter};
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(StartDir, expected);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.LineOutput.find("Thank You for using PX-Velk Ver. 3.0"), std::string::npos)
        << result.LineOutput;
}

}  // namespace
