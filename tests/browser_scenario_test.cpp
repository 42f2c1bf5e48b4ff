// The browser inside the whole program, on the demo drives: the hand-overs to the viewer,
// the dump and the DOS command in either case of their letters, each giving the browser
// screen back as it was, and the normal end with Esc.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/in_process.hpp"
#include "support/test_paths.hpp"

namespace {

Scenario DemoScenario(const std::string& pattern, std::vector<platform::PcKey> keys) {
    Scenario scenario;
    scenario.Words = {pattern, "CD"};
    scenario.Keys = std::move(keys);
    scenario.Environment = {{"VELK_DRIVES", "C=" + SourcePath("demo/c") + ";D=" + SourcePath("demo/d")}};
    scenario.WorkingDirectory = SourcePath("demo/c");
    return scenario;
}

bool ScreenHolds(const platform::ScreenImage& screen, const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
        if (RowText(screen, row).find(text) != std::string::npos) return true;
    }
    return false;
}

struct HandOver {
    const char* Title;
    platform::PcKey Key;
    const char* Shown;  // text on the screen of the operation, before its Esc
};

// Printed by its title in test listings, not as raw bytes.
void PrintTo(const HandOver& c, std::ostream* out) { *out << c.Title; }

class BrowserHandOver : public testing::TestWithParam<HandOver> {};

// A list of one entry, C:\ARCHIVE\OLD\1989.TXT: S leaves it under the bar.
TEST_P(BrowserHandOver, ShowsItsScreenAndGivesTheBrowserScreenBack) {
    const HandOver& c = GetParam();
    ScenarioResult result = RunScenario(DemoScenario("1*.TXT", {CharKey('S'), c.Key, KeyEsc, KeyEsc}));
    ASSERT_EQ(result.ExitCode, 0);
    ASSERT_EQ(result.ScreenAtKey.size(), 4u);
    const platform::ScreenImage& browser = result.ScreenAtKey[1];
    ASSERT_EQ(TextAt(browser, 9, 3, 9), "1989.TXT ") << Dump(browser);
    EXPECT_TRUE(ScreenHolds(result.ScreenAtKey[2], c.Shown)) << Dump(result.ScreenAtKey[2]);
    EXPECT_EQ(result.ScreenAtKey[3], browser) << Dump(result.ScreenAtKey[3]);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BrowserHandOver,
    testing::Values(HandOver{"View", CharKey('V'), "Nothing happened in this folder in 1989."},
                    HandOver{"ViewLowerCase", CharKey('v'), "C:\\ARCHIVE\\OLD\\1989.TXT"},
                    HandOver{"Dump", CharKey('D'), "ENTER FILE TO DUMP TO:"},
                    HandOver{"DumpLowerCase", CharKey('d'), "ENTER FILE TO DUMP TO:"},
                    HandOver{"DosCommand", KeyEnter, "ENTER DOS COMMAND:"}),
    [](const testing::TestParamInfo<HandOver>& info) { return std::string(info.param.Title); });

// The prompts cover columns 6 to 74 of the notice row; nothing of the notice line may be
// left beside them.
TEST(BrowserPrompts, LeaveNoLettersOfTheNoticeLineBesideThem) {
    for (const platform::PcKey key : {CharKey('D'), KeyEnter}) {
        ScenarioResult result = RunScenario(DemoScenario("1*.TXT", {key, KeyEsc, KeyEsc}));
        ASSERT_EQ(result.ScreenAtKey.size(), 3u);
        const platform::ScreenImage& prompt = result.ScreenAtKey[1];
        EXPECT_EQ(TextAt(prompt, 24, 5, 1), " ") << Dump(prompt);
        EXPECT_EQ(TextAt(prompt, 24, 75, 2), "  ") << Dump(prompt);
    }
}

// A file deep enough that its folder text is cut at 72: the directory line shows the text's
// first 62 characters, the dump its first 37, and the viewer opens the file by its whole
// path and shows that path's first 50 characters.
TEST(DeepEntry, DirectoryLineDumpAndViewOfAFolderTextCutAt72) {
    char pattern[] = "/tmp/velk-deep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path drive = pattern;
    const std::string first = "caf\xC3\xA9-" + std::string(35, 'a');  // 40 characters, 41 bytes
    const std::string second(40, 'b');
    std::filesystem::create_directories(drive / first / second);
    std::ofstream(drive / first / second / "DEEP.TXT") << "deep contents\r\n";

    Scenario scenario;
    scenario.Words = {"DEEP.TXT"};
    scenario.Keys = {CharKey('D')};
    for (const auto& key : TypeText("OUT.TXT")) scenario.Keys.push_back(key);
    scenario.Keys.insert(scenario.Keys.end(), {KeyEnter, CharKey('V'), KeyEsc, KeyEsc});
    scenario.Environment = {{"VELK_DRIVES", "C=" + drive.string()}};
    scenario.WorkingDirectory = drive.string();
    const ScenarioResult result = RunScenario(scenario);
    std::filesystem::path dumped = drive / "OUT.TXT";
    std::ifstream in(dumped, std::ios::binary);
    const std::string dump{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(drive);

    ASSERT_EQ(result.ExitCode, 0);
    ASSERT_EQ(result.ScreenAtKey.size(), scenario.Keys.size());
    const std::string dir = ("C:\\caf\x82-" + std::string(35, 'a') + "\\" + second).substr(0, 72);
    const platform::ScreenImage& browser = result.ScreenAtKey[0];
    EXPECT_EQ(TextAt(browser, 5, 3, 62), dir.substr(0, 62)) << Dump(browser);

    const std::string line = TextAt(browser, 9, 2, 38);
    // The dump spells the folder as the host does, in its first 37 columns.
    const std::string entryLine = " C:\\caf\xC3\xA9-" + std::string(29, 'a') + "   " + line + "\r\n";
    ASSERT_GE(dump.size(), entryLine.size());
    EXPECT_EQ(dump.substr(dump.size() - entryLine.size()), entryLine);

    const platform::ScreenImage& viewer = result.ScreenAtKey[scenario.Keys.size() - 2];
    const std::string path =
        "C:\\CAF\x82-" + std::string(35, 'A') + "\\" + std::string(40, 'B') + "\\DEEP.TXT";
    EXPECT_EQ(TextAt(viewer, 1, 13, 50), path.substr(0, 50)) << Dump(viewer);
    EXPECT_EQ(TextAt(viewer, 2, 1, 13), "deep contents") << Dump(viewer);
}

TEST(BrowserEnd, EscEndsTheProgramWithTheFarewell) {
    ScenarioResult result = RunScenario(DemoScenario("*.TXT", {KeyDown, KeySpace, KeyEsc}));
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_TRUE(result.LeftFullScreen);
    bool farewell = false;
    for (const std::string& row : result.MainScreen) {
        farewell = farewell || row.find("Thank You for using PX-Velk Ver. 3.0") != std::string::npos;
    }
    EXPECT_TRUE(farewell) << result.LineOutput;
}

}  // namespace
