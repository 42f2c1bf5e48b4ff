// The browser inside the whole program, on the demo drives: the hand-overs to the viewer,
// the dump and the DOS command in either case of their letters, each giving the browser
// screen back as it was, and the normal end with Esc.
#include <gtest/gtest.h>

#include <fstream>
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
