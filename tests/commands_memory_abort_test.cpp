// The memory abort of the per-tagged-file run. The interpreter cannot be made to fail
// for lack of memory on demand, so this program links its own execute service in place
// of the platform's (the library's object is then not pulled in): it records each run
// and reports "not enough memory" for the second one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace fs = std::filesystem;

namespace {

struct Run {
    std::string Folder;
    std::string Tail;
};
std::vector<Run> Runs;

}  // namespace

int platform::Execute(std::string_view, std::string_view commandTail) {
    char folder[4096] = {};
    Runs.push_back({getcwd(folder, sizeof folder) != nullptr ? folder : "", std::string(commandTail)});
    return Runs.size() == 2 ? platform::DosNotEnoughMemory : platform::DosOk;
}

// A run for a file: its words joined by "|".
int platform::ExecuteWords(std::string_view programPath, std::span<const std::string> arguments) {
    std::string words;
    for (const std::string& word : arguments) words += word + "|";
    return platform::Execute(programPath, words);
}

namespace {

TEST(MemoryAbort, StopsTheRunsAndGoesBackWithoutRefresh) {
    const ScratchFolder drive("velk-memory");
    const fs::path& root = drive.Root();
    for (const char* file : {"one/a.txt", "two/b.txt", "three/c.txt"}) drive.Make(file, "x");

    Scenario s;
    s.Words = {"*.TXT"};
    s.Environment = {{"VELK_DRIVES", drive.Setting("C=@")}, {"COMSPEC", "/bin/sh"}};
    s.WorkingDirectory = root.string();
    s.Keys = {CharKey('S'), KeySpace, KeyDown, KeySpace, KeyDown, KeySpace, KeyEnter};
    const auto typed = TypeText("rm ~");
    s.Keys.insert(s.Keys.end(), typed.begin(), typed.end());
    s.Keys.push_back(KeyEnter);
    const std::size_t messageKey = s.Keys.size();
    s.Keys.push_back(KeySpace);
    const std::size_t browserKey = s.Keys.size();
    s.Keys.push_back(KeyEsc);

    Runs.clear();
    const ScenarioResult result = RunScenario(s);
    EXPECT_EQ(result.ExitCode, 0);

    ASSERT_EQ(Runs.size(), 2u);  // c.txt is not run
    EXPECT_EQ(Runs[0].Folder, (root / "one").string());
    EXPECT_EQ(Runs[0].Tail, "-c|rm \"${1}\" |velk|a.txt|");
    EXPECT_EQ(Runs[1].Folder, (root / "two").string());

    // No "Press any key to return" wait between the message and the browser.
    ASSERT_EQ(result.ScreenAtKey.size(), browserKey + 1);
    const auto& message = result.ScreenAtKey[messageKey];
    EXPECT_EQ(TextAt(message, 24, 6, 60), "                    Insufficient memory.    Press any key...")
        << Dump(message);
    EXPECT_TRUE(AttrsAre(message, 24, 26, 40, 7));

    // The browser screen is back, notice line restored, nothing refreshed: three files.
    const auto& browser = result.ScreenAtKey[browserKey];
    EXPECT_EQ(TextAt(browser, 24, 5, 72), TextAt(result.ScreenAtKey[0], 24, 5, 72)) << Dump(browser);
    EXPECT_EQ(TextAt(browser, 8, 58, 1), "3") << Dump(browser);
    EXPECT_NE(RowText(browser, 9).find("a.txt"), std::string::npos) << Dump(browser);
}

}  // namespace
