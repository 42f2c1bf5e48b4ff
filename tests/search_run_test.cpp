// The search run over the requested drives, whole programs in process: which drives are
// searched, the report of a missing drive, and "No Matches Found".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "search/result_list.hpp"
#include "shell/startup.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/test_paths.hpp"

namespace fs = std::filesystem;

namespace {

class SearchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // C: two matches at the root and below; D: one match.
        File("C/TOP.TXT");
        File("C/work/inner/DEEP.TXT");
        File("C/other/SIDE.TXT");
        File("D/d.txt");
        drives_ = scratch_.Setting("C=@/C;D=@/D;Q=;R=@/missing");
    }

    void File(const std::string& relative) { scratch_.Make(relative, "text\n"); }

    ScenarioResult Run(const std::string& drives, std::vector<platform::PcKey> keys,
                       const std::string& dir = "") {
        Scenario scenario;
        scenario.Words = {"*.TXT"};
        if (!drives.empty()) scenario.Words.push_back(drives);
        scenario.Keys = std::move(keys);
        scenario.Environment = {{"VELK_DRIVES", drives_}};
        scenario.WorkingDirectory = dir.empty() ? (base_ / "C").string() : dir;
        return RunScenario(scenario);
    }

    ScratchFolder scratch_{"velk-run"};
    const fs::path& base_ = scratch_.Root();
    std::string drives_;
};

TEST_F(SearchRunTest, NoDriveArgumentSearchesTheWholeCurrentDriveFromItsRoot) {
    const ScenarioResult result = Run("", {KeyEsc}, (base_ / "C" / "work" / "inner").string());
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(FileCount, 3) << "the root and the sibling folders are searched too";
    EXPECT_EQ(DriveCount, 1);
    EXPECT_EQ(SearchedDrives[1], 'C');
}

// The frame reaches the terminal at once, before the first folder is read: a real
// terminal would otherwise hold it back until the walk's first paced update.
TEST_F(SearchRunTest, TheFrameIsShownAtOnceBeforeTheWalk) {
    const ScenarioResult result = Run("C", {KeyEsc});
    ASSERT_EQ(result.ExitCode, 0);
    ASSERT_GE(result.UrgentPresents, 2) << "the frame, then the browser at its first key";
    const platform::ScreenImage& first = result.FirstUrgentScreen;
    EXPECT_EQ(TextAt(first, 1, 32, 19), "PX-Velk Version 3.0") << Dump(first);
    EXPECT_EQ(TextAt(first, 4, 3, 20), "Searching Directory:") << Dump(first);
    EXPECT_EQ(TextAt(first, 5, 3, 62), std::string(62, ' ')) << "no drive searched yet\n" << Dump(first);
    EXPECT_EQ(TextAt(first, 8, 58, 1), "0") << "no file found yet\n" << Dump(first);
}

TEST_F(SearchRunTest, OnlyTheFirstMissingDriveIsReported) {
    const ScenarioResult result = Run("QRD", {KeyEnter, KeyEsc});
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_GE(result.ScreenAtKey.size(), 1u);
    const auto& box = result.ScreenAtKey[0];
    EXPECT_EQ(TextAt(box, 14, 15, 11), "No Drive Q:") << Dump(box);
    EXPECT_EQ(TextAt(box, 16, 13, 16), "Press any key...");
    for (std::size_t i = 1; i < result.ScreenAtKey.size(); ++i) {
        EXPECT_EQ(Dump(result.ScreenAtKey[i]).find("No Drive R:"), std::string::npos);
    }
    EXPECT_EQ(DriveCount, 1);
    EXPECT_EQ(SearchedDrives[1], 'D');
    EXPECT_EQ(FileCount, 1);
}

TEST_F(SearchRunTest, EveryDriveMissingEndsWithNoMatchesFound) {
    const ScenarioResult result = Run("QR", {KeyEnter, KeyEnter});
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_EQ(result.ScreenAtKey.size(), 2u) << "one drive message, then the end message";
    EXPECT_EQ(TextAt(result.ScreenAtKey[0], 14, 15, 11), "No Drive Q:");
    const auto& end = result.ScreenAtKey[1];
    EXPECT_EQ(TextAt(end, 14, 12, 16), "No Matches Found") << Dump(end);
    EXPECT_TRUE(AttrsAre(end, 14, 12, 16, 4));
    EXPECT_EQ(CharAt(end, 14, 11), ' ');
    EXPECT_EQ(DriveCount, 0);
    EXPECT_EQ(FileCount, 0);
}

// The closing line follows as after any other end, whatever the table maps: here no
// drive of it is there, so even the start directory lies on a drive that cannot be entered.
TEST_F(SearchRunTest, NoDriveThatCanBeEnteredEndsWithTheNormalClosingLine) {
    Scenario scenario;
    scenario.Words = {"*.TXT", "CD"};
    scenario.Keys = {KeyEnter, KeyEnter};
    scenario.Environment = {{"VELK_DRIVES", "C=/nonexistent/velk-c;D=/nonexistent/velk-d"}};
    scenario.WorkingDirectory = base_.string();
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_EQ(result.ScreenAtKey.size(), 2u);
    EXPECT_EQ(TextAt(result.ScreenAtKey[0], 14, 15, 11), "No Drive C:") << Dump(result.ScreenAtKey[0]);
    EXPECT_EQ(TextAt(result.ScreenAtKey[1], 14, 12, 16), "No Matches Found");
    EXPECT_NE(result.LineOutput.find("Thank You for using PX-Velk Ver. 3.0"), std::string::npos)
        << result.LineOutput;
    EXPECT_EQ(result.LineOutput.find("Runtime error"), std::string::npos) << result.LineOutput;
}

// A drive whose matches all lie in its root: the walk enters no folder there, yet the
// panel shows the files of every drive searched so far.
TEST_F(SearchRunTest, ThePanelCountsADriveWithoutFolders) {
    File("F/one.txt");
    File("F/two.txt");
    Scenario scenario;
    scenario.Words = {"*.TXT", "CF"};
    scenario.Keys = {KeyEsc};
    scenario.Environment = {{"VELK_DRIVES", scratch_.Setting("C=@/C;F=@/F")}};
    scenario.WorkingDirectory = (base_ / "C").string();
    const ScenarioResult result = RunScenario(scenario);
    ASSERT_EQ(result.ExitCode, 0);
    ASSERT_EQ(FileCount, 5);
    ASSERT_EQ(result.ScreenAtKey.size(), 1u);
    const auto& list = result.ScreenAtKey[0];
    EXPECT_EQ(TextAt(list, 8, 45, 15), "Files found: 5 ") << Dump(list);
    EXPECT_EQ(TextAt(list, 9, 45, 23), "Files take up 25 bytes ") << Dump(list);
}

TEST_F(SearchRunTest, LowerCaseDriveLettersAreSearchedAndRecordedAsCapitals) {
    const ScenarioResult result = Run("dc", {KeyEsc});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(DriveCount, 2);
    EXPECT_EQ(SearchedDrives[1], 'D');
    EXPECT_EQ(SearchedDrives[2], 'C');
    EXPECT_EQ(FileCount, 4);
}

TEST_F(SearchRunTest, NothingFoundOnAnExistingDriveAndTheMonochromeMode) {
    Scenario scenario;
    scenario.Words = {"*.NONE", "D", "M"};
    scenario.Keys = {KeyEnter};
    scenario.Environment = {{"VELK_DRIVES", drives_}};
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.VideoMode, 7);
    ASSERT_EQ(result.ScreenAtKey.size(), 1u);
    const auto& end = result.ScreenAtKey[0];
    EXPECT_EQ(TextAt(end, 14, 12, 16), "No Matches Found") << Dump(end);
    EXPECT_TRUE(AttrsAre(end, 14, 12, 16, 15));
    EXPECT_EQ(TextAt(end, 5, 67, 12), "*.NONE      ");
    EXPECT_EQ(DriveCount, 1);
}

TEST_F(SearchRunTest, RelativeDriveFoldersStartFromTheFolderTheProgramStartsIn) {
    // P: is the start folder itself; Q: names a folder that is not there.
    Scenario scenario;
    scenario.Words = {"*.TXT", "QP"};
    scenario.Keys = {KeyEnter, KeyEsc};
    scenario.Environment = {{"VELK_DRIVES", "P=.;Q=missing"}};
    scenario.WorkingDirectory = (base_ / "C" / "work").string();
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_EQ(result.ScreenAtKey.size(), 2u);
    EXPECT_EQ(TextAt(result.ScreenAtKey[0], 14, 15, 11), "No Drive Q:") << Dump(result.ScreenAtKey[0]);
    EXPECT_EQ(DriveCount, 1);
    EXPECT_EQ(SearchedDrives[1], 'P');
    EXPECT_EQ(FileCount, 1) << "only what lies below the start folder";
    // The directory line of the list shows the one match's folder.
    EXPECT_EQ(TextAt(result.ScreenAtKey[1], 5, 3, 9), "P:\\inner ") << Dump(result.ScreenAtKey[1]);
}

// The demo drives of `make run` fill more than one screen of the list.
TEST(DemoDrives, FindMoreThanAScreenful) {
    Scenario scenario;
    scenario.Words = {"*.TXT", "CD"};
    scenario.Keys = {KeyEsc};
    scenario.Environment = {{"VELK_DRIVES", "C=" + SourcePath("demo/c") + ";D=" + SourcePath("demo/d")}};
    const ScenarioResult result = RunScenario(scenario);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(DriveCount, 2);
    EXPECT_EQ(FileCount, 24) << "every .TXT of both drives but the one in a hidden folder";
}

}  // namespace
