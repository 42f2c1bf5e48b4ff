// The browser end to end in a real terminal: velk on the demo drives, a short key
// script, and the terminal's screen compared cell by cell, with attributes, with the
// emulated screen the same script gives in process; then Esc, exit code 0 and the
// closing line on the terminal's main screen.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "support/in_process.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

using namespace std::chrono_literals;

namespace {

std::map<std::string, std::string> DemoDrives() {
    return {{"VELK_DRIVES", "C=" + SourcePath("demo/c") + ";D=" + SourcePath("demo/d")}};
}

// The free-space figure (row 12, columns 61-79) depends on the moment: other programs
// write to the same disk. It is checked by form, not compared.
bool ComparedCell(int row, int column) { return !(row == 12 && column >= 61 && column <= 79); }

// Differences between the terminal and the emulated screen. A blank shows no
// foreground, so blanks are compared by their background only.
std::vector<std::string> Differences(const CapturedScreen& seen, const platform::ScreenImage& expected) {
    std::vector<std::string> found;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (!ComparedCell(row, column)) continue;
            if (row == 25 && column == 80) continue;  // never written
            const std::uint8_t glyph = CharAt(expected, row, column);
            const std::uint8_t attr = AttrAt(expected, row, column);
            std::string utf8;
            platform::AppendUtf8(utf8, platform::Cp437ToUnicode(glyph));
            if (seen.Rows.size() < 25 || seen.Rows[static_cast<std::size_t>(row - 1)].size() < 80) {
                found.push_back("screen smaller than 80x25");
                return found;
            }
            const TerminalCell& cell =
                seen.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
            const bool blank = glyph == ' ' || glyph == 0;
            const bool glyphDiffers = blank ? cell.Glyph != " " && !cell.Glyph.empty() : cell.Glyph != utf8;
            const bool attrDiffers =
                blank ? (cell.Attribute & 0x70) != (attr & 0x70) : cell.Attribute != attr;
            if (glyphDiffers || attrDiffers) {
                std::ostringstream note;
                note << "row " << row << " column " << column << ": expected '" << utf8 << "' attr "
                     << int(attr) << ", terminal shows '" << cell.Glyph << "' attr " << int(cell.Attribute);
                found.push_back(note.str());
            }
        }
    }
    return found;
}

std::string Text(const CapturedScreen& screen) {
    std::string text;
    for (int row = 1; row <= static_cast<int>(screen.Rows.size()); ++row) text += screen.Text(row) + "\n";
    return text;
}

// Polls until the terminal shows the expected screen; the differences left otherwise.
std::vector<std::string> WaitForScreen(TmuxSession& session, const platform::ScreenImage& expected) {
    std::vector<std::string> differences;
    for (int attempt = 0; attempt < 200; ++attempt) {
        differences = Differences(session.Capture(), expected);
        if (differences.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    return differences;
}

struct ScriptKey {
    std::string Tmux;    // as sent to the terminal
    platform::PcKey Pc;  // as given in process
};

TEST(BrowserInTerminal, ShowsTheSameScreenAsInProcessAndEndsWithTheFarewell) {
    const std::vector<ScriptKey> script{
        {"Down", KeyDown},     {"Down", KeyDown},   {"Space", KeySpace}, {"s", CharKey('s')},
        {"PageDown", KeyPgDn}, {"Up", KeyUp},       {"Space", KeySpace}, {"End", KeyEnd},
        {"Home", KeyHome},     {"Right", KeyRight}, {"Down", KeyDown},   {"i", CharKey('i')},
    };

    Scenario scenario;
    scenario.Words = {"*.TXT", "CD"};
    scenario.Environment = DemoDrives();
    scenario.WorkingDirectory = SourcePath("demo/c");
    for (const auto& key : script) scenario.Keys.push_back(key.Pc);
    scenario.Keys.push_back(KeyEsc);
    const ScenarioResult inProcess = RunScenario(scenario);
    ASSERT_EQ(inProcess.ExitCode, 0);
    ASSERT_EQ(inProcess.ScreenAtKey.size(), script.size() + 1);

    TmuxSession session("'" + BinaryPath("velk") + "' '*.TXT' CD", DemoDrives(), SourcePath("demo/c"));
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    std::vector<std::string> differences = WaitForScreen(session, inProcess.ScreenAtKey[0]);
    EXPECT_TRUE(differences.empty()) << "at the start: " << differences.front() << "\n"
                                     << Text(session.Capture());

    // Compared after a few keys along the way and at the end of the script.
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i].Tmux.size() == 1) {
            session.SendText(script[i].Tmux);
        } else {
            session.SendKeys(script[i].Tmux);
        }
        if (i == 3 || i == 7 || i == 9 || i + 1 == script.size()) {
            differences = WaitForScreen(session, inProcess.ScreenAtKey[i + 1]);
            EXPECT_TRUE(differences.empty())
                << "after key " << i << " (" << script[i].Tmux << "), " << differences.size()
                << " cells differ, first: " << differences.front() << "\n"
                << Text(session.Capture()) << "expected:\n"
                << Dump(inProcess.ScreenAtKey[i + 1]);
        }
    }
    const std::string freeSpace = session.Capture().Text(12).substr(44);
    EXPECT_NE(freeSpace.find("Diskspace free: "), std::string::npos) << freeSpace;
    EXPECT_NE(freeSpace.find(" bytes"), std::string::npos) << freeSpace;

    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_TRUE(session.WaitForText("Thank You for using PX-Velk Ver. 3.0")) << Text(session.Capture());
}

}  // namespace
