// Host names on the browser's screen, in the whole program: the list shows each name in
// its long-name form by columns with its own characters, the directory line and the
// pattern field are cut by columns, and the executing line shows the command with the
// name as the host spells it. Hostile characters are "?", and the 80x25 layout stays.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace {

// The name column (3-14) of the list's rows, as a UTF-8 terminal shows them.
std::vector<std::string> ShownNames(const platform::ScreenImage& screen, const platform::HostPlane& host) {
    std::vector<std::string> names;
    for (int row = 9; row <= 22; ++row) names.push_back(ShownText(screen, host, row, 3, 12));
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& shown : names)
        if (shown == name) return true;
    return false;
}

}  // namespace

TEST(BrowserHostNames, TheListTheDirectoryLineAndThePatternShowHostTextByColumns) {
    ScratchFolder drive("velk-names");
    // 59 columns with "C:\", then two wide characters: the second would take 62-63.
    const std::string folder = "Ελληνικά και ένας πολύ μακρύς φάκελος με 日本語の名前 πx日本";
    const std::map<std::string, std::string> shownFor = {
        {"Привет.txt", "Привет.txt  "},
        {"日本語ファイル.txt", "日本語~.txt "},
        {"naïve café.txt", "naïve c~.txt"},
        {"Ü\xCC\x88"
         "ber.txt",
         "Ü̈ber.txt    "},
        {"cafe\xCC\x81.txt", "café.txt    "},
        {"😀 smile.png", "😀 smile.png"},
        {"evil\xE2\x80\xAEtxt.exe", "evil?txt.exe"},
        {"zero\xE2\x80\x8Bw.txt", "zero?w.txt  "},
        {"bad\xFF.txt", "bad?.txt    "},
        {"plain.txt", "plain.txt   "},
        // CP437 has these, as the bytes of bell, carriage return, line feed and backspace.
        {"a\u2022b.txt", "a\u2022b.txt     "},
        {"e\u266Af.txt", "e\u266Af.txt     "},
        {"c\u25D9d.txt", "c\u25D9d.txt     "},
        {"g\u25D8h.txt", "g\u25D8h.txt     "},
    };
    for (const auto& [name, shown] : shownFor) drive.Make(folder + "/" + name);

    Scenario scenario;
    scenario.Words = {"*.*"};
    scenario.Keys = {KeyEsc};
    scenario.Environment = {{"VELK_DRIVES", drive.Setting("C=@")}};
    scenario.WorkingDirectory = drive.Root().string();
    const ScenarioResult result = RunScenario(scenario);
    ASSERT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Bells, 0);
    ASSERT_EQ(result.ScreenAtKey.size(), 1u);
    const platform::ScreenImage& screen = result.ScreenAtKey[0];
    const platform::HostPlane& host = result.HostAtKey[0];

    const std::vector<std::string> names = ShownNames(screen, host);
    std::string all;
    for (const std::string& shown : names) all += "[" + shown + "]";
    for (const auto& [name, shown] : shownFor) EXPECT_TRUE(Holds(names, shown)) << shown << " not in " << all;
    // The fields after the name keep their columns, and the frame stands.
    for (int row = 9; row <= 9 + static_cast<int>(shownFor.size()) - 1; ++row) {
        EXPECT_EQ(TextAt(screen, row, 15, 9), "        0") << Dump(screen);
        EXPECT_EQ(CharAt(screen, row, 1), 0xB3) << Dump(screen);
        if (row != 16) {
            EXPECT_EQ(CharAt(screen, row, 40), 0xB3) << Dump(screen);
        }
    }
    // The directory line: 62 columns of the folder; the wide character that would
    // straddle its last column is left out and the frame line in column 65 stays.
    const std::string dirLine = ShownText(screen, host, 5, 3, 62);
    EXPECT_EQ(dirLine, "C:\\Ελληνικά και ένας πολύ μακρύς φάκελος με 日本語の名前 πx日 ") << dirLine;
    EXPECT_EQ(CharAt(screen, 5, 65), 0xB3);
    EXPECT_EQ(ShownText(screen, host, 5, 67, 12), "*.*         ");
}

TEST(BrowserHostNames, TheExecutingLineShowsTheNameAsTheHostSpellsIt) {
    ScratchFolder drive("velk-names");
    drive.Make("Привет мир.txt");
    Scenario scenario;
    scenario.Words = {"*.TXT"};
    scenario.Keys = {KeyEnter};
    for (const platform::PcKey& key : TypeText("true ~")) scenario.Keys.push_back(key);
    scenario.Keys.push_back(KeyEnter);
    scenario.Keys.push_back(KeySpace);  // at "Press any key to return"
    scenario.Keys.push_back(KeyEsc);
    scenario.Environment = {{"VELK_DRIVES", drive.Setting("C=@")}, {"COMSPEC", "/bin/sh"}};
    scenario.WorkingDirectory = drive.Root().string();
    const ScenarioResult result = RunScenario(scenario);
    ASSERT_EQ(result.ExitCode, 0);
    ASSERT_GE(result.ScreenAtKey.size(), 10u);
    const std::size_t returnKey = 1 + 6 + 1;
    EXPECT_EQ(ShownText(result.ScreenAtKey[returnKey], result.HostAtKey[returnKey], 1, 1, 34),
              "EXECUTING:  true Привет мир.txt   ")
        << Dump(result.ScreenAtKey[returnKey]);
}
