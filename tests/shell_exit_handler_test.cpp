// The exit procedure: the closing line by exit code on the user's screen below the start
// row, what it puts back, the hand-on to the exit procedure before it, and the heap hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/runtime.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/result_list.hpp"
#include "shell/exit_handler.hpp"
#include "shell/presentation.hpp"
#include "shell/startup.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace {

// How the test program ends after start-up, and what the exit procedure before ours saw.
struct Ending {
    // Comes back as the scenario's ExitCode, unless the exit procedure itself faults and puts
    // another code in its place.
    int Code = 0;
    bool Fault = false;                     // RunError instead of Halt
    // Each line moves the cursor down one row: 10 lines leave it on row 11 at start-up, and 24
    // leave it on row 25, the bottom row.
    int RowsBefore = 10;                    // lines of "listing" on the user's screen before the start
    std::string MoveTo;                     // a directory to change to before the end
    std::filesystem::path RemoveBeforeEnd;  // a folder removed before the end
};
// Global because EndingProgram receives only the command words. A test fills it in before Run;
// SetUp restores the defaults, so no setting reaches the next test.
Ending TheEnding;

struct Seen {
    bool Called = false;
    std::int32_t FreeHeap = 0;
    std::string Directory;
    std::uint16_t CursorShape = 0;
    std::uint8_t Attribute = 0;
};
Seen SeenByPrevious;

// Reads the live state at the moment of the hand-on, so the values show what had already been put
// back by then.
void PreviousExitProcedure() {
    SeenByPrevious.Called = true;
    SeenByPrevious.FreeHeap = platform::HeapFreeBytes();
    SeenByPrevious.Directory = platform::GetCurrentDirectory();
    SeenByPrevious.CursorShape = platform::CurrentCursorShape();
    SeenByPrevious.Attribute = platform::TextAttr;
}

// The user's screen as the program finds it, start-up, a full-screen run that holds heap
// records, then the chosen end.
void EndingProgram(std::span<const std::string> words) {
    for (int row = 1; row <= TheEnding.RowsBefore; ++row)
        platform::WriteLine("listing " + std::to_string(row));
    // Set before StartUp so that this is the procedure found in place when the program's own is
    // installed. Assigned later, it would overwrite whatever start-up had put in ExitProc.
    platform::ExitProc = PreviousExitProcedure;
    StartUp(words);
    platform::BeginFullScreen(VideoModeForRun() < 0 ? std::nullopt : std::optional<int>(VideoModeForRun()));
    // Light red on blue gives attribute 0x1C, so a later reading of 7 shows that the colours were
    // really put back.
    platform::SetForeground(12);
    platform::SetBackground(1);
    platform::WriteText("full-screen text");
    // These blocks are not freed here, so the whole arena can be free at the hand-on only if the
    // exit path released them.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(platform::HeapAllocate(1000), nullptr);
    }
    if (!TheEnding.MoveTo.empty()) {
        ASSERT_EQ(platform::ChangeDirectory(TheEnding.MoveTo), 0);
    }
    // Comes after the move, so a test can first take the program out of the folder that
    // disappears. StartUp has already run by now, so the folder still existed when the program
    // started.
    if (!TheEnding.RemoveBeforeEnd.empty()) std::filesystem::remove_all(TheEnding.RemoveBeforeEnd);
    if (TheEnding.Fault) platform::RunError(TheEnding.Code);
    platform::Halt(TheEnding.Code);
}

class ExitHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.MakeFolder("c/work");
        scratch_.MakeFolder("d");
        TheEnding = Ending{};
        SeenByPrevious = Seen{};
    }
    void TearDown() override { ThisDeliverable = Deliverable::Velk; }
    // Clears SeenByPrevious but keeps TheEnding, so a test can change a few fields and run again
    // in a loop.
    ScenarioResult Run(Deliverable program = Deliverable::Velk) {
        SeenByPrevious = Seen{};
        Scenario scenario;
        scenario.Program = program;
        scenario.Words = {"*.EXE"};
        // With C on the scratch folder c and the working directory in c/work, the program starts
        // in C:\work.
        scenario.Environment["VELK_DRIVES"] = scratch_.Setting("C=@/c;D=@/d");
        scenario.WorkingDirectory = (root_ / "c" / "work").string();
        return RunScenarioWith(scenario, EndingProgram);
    }
    // Rows count from 1 and MainScreen from 0, so row 12 reads element 11. Trailing blanks are
    // cut; on a blank row find_last_not_of gives npos, npos + 1 wraps to 0, and the result is
    // empty.
    static std::string Row(const ScenarioResult& result, int row) {
        std::string text = result.MainScreen.at(static_cast<std::size_t>(row - 1));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    ScratchFolder scratch_{"velk-exit"};
    const std::filesystem::path& root_ = scratch_.Root();
};

TEST_F(ExitHandlerTest, ClosingLineByExitCodeGoesBelowTheStartRow) {
    struct Case {
        int Code;
        bool Fault;
        std::vector<std::string> Lines;  // from the row below the start row on
    };
    const Case cases[] = {
        {0, false, {"Thank You for using PX-Velk Ver. 3.0"}},
        {255, false, {"PX-VELK Version 3.0 aborted by user."}},
        {1, false, {"PX-VELK Version 3.0 aborted by user."}},
        {203, false, {"Error - Too Many Files!"}},
        {203, true, {"Error - Too Many Files!"}},
        {3,
         true,
         {"", "An error has occurred.", "Please report this to Morvane Technologies.", "Thank you."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.Code) + (c.Fault ? " fault" : ""));
        TheEnding.Code = c.Code;
        TheEnding.Fault = c.Fault;
        const ScenarioResult result = Run();
        EXPECT_EQ(result.ExitCode, c.Code);
        EXPECT_TRUE(result.LeftFullScreen);
        // The program started on row 11: the rows above are the user's, row 11 stays.
        for (int row = 1; row <= 10; ++row) EXPECT_EQ(Row(result, row), "listing " + std::to_string(row));
        EXPECT_EQ(Row(result, 11), "");
        for (std::size_t i = 0; i < c.Lines.size(); ++i)
            EXPECT_EQ(Row(result, 12 + static_cast<int>(i)), c.Lines[i]);
        // One closing line makes this row 13; the four lines of fault 3 fill rows 12 to 15 and
        // make it 16.
        const int after = 12 + static_cast<int>(c.Lines.size());
        if (c.Fault) {
            const std::string report = "Runtime error " + std::to_string(c.Code) + " at ";
            // rfind from position 0 can match only at the start of the row; the text after "at" is
            // left unchecked.
            EXPECT_EQ(Row(result, after).rfind(report, 0), 0u)
                << "the run-time report follows: " << Row(result, after);
        } else {
            EXPECT_EQ(Row(result, after), "") << "nothing after the closing line";
        }
        // Comparing the two truth values checks both directions: a tone for 203 and silence for
        // the other codes.
        EXPECT_EQ(result.Bells > 0, c.Code == 203) << "the tone sounds for 203 only";
        EXPECT_TRUE(SeenByPrevious.Called);
    }
}

TEST_F(ExitHandlerTest, FaultLineNamesTheMakerAsEachDeliverableDoes) {
    TheEnding.Code = 4;
    TheEnding.Fault = true;
    const std::pair<Deliverable, const char*> cases[] = {
        {Deliverable::Velk, "Please report this to Morvane Technologies."},
        {Deliverable::VelkMono, "Please report this to Morvane."},
        {Deliverable::VelkColor, "Please report this to Morvane."},
    };
    for (const auto& [program, line] : cases) {
        const ScenarioResult result = Run(program);
        EXPECT_EQ(result.ExitCode, 4);
        EXPECT_EQ(Row(result, 13), "An error has occurred.");
        EXPECT_EQ(Row(result, 14), line);
    }
}

TEST_F(ExitHandlerTest, StartedOnTheBottomRowTheScreenScrollsFirst) {
    TheEnding.RowsBefore = 24;
    const ScenarioResult result = Run();
    EXPECT_EQ(result.ExitCode, 0);
    // One scroll for the line break before the closing line, one for the break after it.
    EXPECT_EQ(Row(result, 22), "listing 24");
    // The start row moved up with the rest, from 25 to 23, and stays blank between the listing and
    // the closing line.
    EXPECT_EQ(Row(result, 23), "");
    EXPECT_EQ(Row(result, 24), "Thank You for using PX-Velk Ver. 3.0");
    EXPECT_EQ(Row(result, 25), "");
}

TEST_F(ExitHandlerTest, PutsBackDirectoryCursorAndColoursReleasesTheHeapAndHandsOn) {
    TheEnding.MoveTo = "D:\\";
    const ScenarioResult result = Run();
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_TRUE(SeenByPrevious.Called) << "the exit procedure before ours runs next";
    EXPECT_EQ(SeenByPrevious.Directory, "C:\\work");
    EXPECT_EQ(SeenByPrevious.Directory, StartDir);
    EXPECT_EQ(SeenByPrevious.FreeHeap, static_cast<std::int32_t>(platform::HeapArenaSize));
    EXPECT_EQ(SeenByPrevious.CursorShape, 0x0607) << "underline cursor";
    EXPECT_EQ(SeenByPrevious.Attribute, 7) << "light grey on black";
}

TEST_F(ExitHandlerTest, Code2LeavesTheScreenAsItIsButStillReleasesAndHandsOn) {
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "run-time fault 2" : "halt 2");
        TheEnding.Code = 2;
        TheEnding.Fault = fault;
        TheEnding.MoveTo = "D:\\";
        const ScenarioResult result = Run();
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_FALSE(result.LeftFullScreen) << "the start screen is not put back";
        // The first search would find the line for an aborted run; the second would find both the
        // normal farewell and the last line of the error text.
        EXPECT_EQ(result.LineOutput.find("PX-VELK"), std::string::npos);
        EXPECT_EQ(result.LineOutput.find("Thank"), std::string::npos);
        ASSERT_TRUE(SeenByPrevious.Called);
        EXPECT_EQ(SeenByPrevious.Directory, "D:\\") << "the directory is not put back";
        EXPECT_EQ(SeenByPrevious.FreeHeap, static_cast<std::int32_t>(platform::HeapArenaSize));
    }
}

TEST_F(ExitHandlerTest, StartDirectoryThatIsGoneIsAFaultThatEndsTheProcedure) {
    TheEnding.MoveTo = "C:\\";
    TheEnding.RemoveBeforeEnd = root_ / "c" / "work";
    const ScenarioResult result = Run();
    // Code is 0 here, so the 3 comes from the failed change back to the start directory inside the
    // exit procedure.
    EXPECT_EQ(result.ExitCode, 3) << "path not found";
    EXPECT_EQ(result.LineOutput.find("Thank You"), std::string::npos) << result.LineOutput;
    EXPECT_NE(result.LineOutput.find("Runtime error 3 at "), std::string::npos) << result.LineOutput;
    EXPECT_FALSE(SeenByPrevious.Called) << "the remaining steps, the hand-on included, do not run";
}

TEST(HeapErrorHandler, MakesAFailedAllocationYieldNilAndRaisesOutOfMemory) {
    HeadlessConsole console;
    // Cleared before each step, so a true value afterwards was raised by that step.
    OutOfMemory = false;
    EXPECT_EQ(HeapErrorHandler(123), 1);
    EXPECT_TRUE(OutOfMemory);

    OutOfMemory = false;
    platform::HeapError = HeapErrorHandler;
    // One byte more than the whole arena can never be served, so the allocator has to turn to the
    // hook. Its answer of 1 makes the call return nullptr instead of ending the program.
    EXPECT_EQ(platform::HeapAllocate(platform::HeapArenaSize + 1), nullptr);
    EXPECT_TRUE(OutOfMemory);
    EXPECT_NE(platform::HeapAllocate(100), nullptr) << "the program goes on allocating";
    OutOfMemory = false;
}

}  // namespace
