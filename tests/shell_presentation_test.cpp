// The colours of the screen roles as the screens the program paints show them, in each
// presentation and deliverable (those of the frame are checked cell by cell with the
// frame), and the monochrome mapping.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/deliverable.hpp"
#include "shell/presentation.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace {

struct Presentation {
    const char* Name;
    Deliverable Program;
    bool OptionM;
};
constexpr Presentation Presentations[] = {
    {"velk in colour", Deliverable::Velk, false},
    {"velk with M", Deliverable::Velk, true},
    {"velk-mono", Deliverable::VelkMono, false},
    {"velk-color", Deliverable::VelkColor, false},
};

// Where a role shows: text on row 24 or 14 (the notices, the prompt and the message box)
// and the attribute its first cell has in each presentation, in the order above.
struct RoleOnScreen {
    const char* Role;
    int Row;
    std::string Text;
    std::uint8_t Attribute[4];
};

// The first screen that shows text on row, and the column where it starts.
std::optional<std::pair<platform::ScreenImage, int>> FirstShowing(
    const std::vector<platform::ScreenImage>& screens, int row, const std::string& text) {
    for (const platform::ScreenImage& screen : screens) {
        const std::size_t column = RowText(screen, row).find(text);
        if (column != std::string::npos) return std::make_pair(screen, static_cast<int>(column) + 1);
    }
    return std::nullopt;
}

class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.Make("c/B.TXT", "b\n");
        scratch_.Make("c/A.TXT", "a\n");
    }
    void TearDown() override {
        ThisDeliverable = Deliverable::Velk;
        MonoMode = false;
    }
    // A whole run: the list sorted, then dumped to a file; or a pattern that finds nothing.
    ScenarioResult Run(const Presentation& p, const std::string& pattern, std::vector<platform::PcKey> keys) {
        Scenario scenario;
        scenario.Program = p.Program;
        scenario.Words = {pattern, "C"};
        if (p.OptionM) scenario.Words.push_back("M");
        scenario.Keys = std::move(keys);
        scenario.Environment["VELK_DRIVES"] = scratch_.Setting("C=@/c");
        scenario.Environment["NO_COLOR"] = "";
        scenario.WorkingDirectory = scratch_.Host("c");
        scenario.KeepEveryScreen = true;
        return RunScenario(scenario);
    }
    ScratchFolder scratch_{"velk-presentation"};
};

TEST_F(PresentationTest, RolesShowTheirColoursOnTheScreensTheyArePaintedOn) {
    const RoleOnScreen roles[] = {
        // A blinking highlight in colour; bright white with M; light grey in velk-mono.
        {"SortingNotice", 24, "SORTING...", {143, 15, 7, 143}},
        {"PromptLabel", 24, "ENTER FILE TO DUMP TO:", {9, 9, 7, 9}},
        {"WritingToDisk", 24, "Writing to disk...", {14, 14, 7, 14}},
        {"MessageBoxText", 14, "No Matches Found", {4, 15, 15, 4}},
    };
    for (std::size_t i = 0; i < std::size(Presentations); ++i) {
        const Presentation& p = Presentations[i];
        SCOPED_TRACE(p.Name);
        std::vector<platform::PcKey> keys = {CharKey('S'), CharKey('D')};
        // A new file each time, which the pattern does not match.
        for (const platform::PcKey& key : TypeText("list" + std::to_string(i) + ".out")) keys.push_back(key);
        keys.push_back(KeyEnter);
        keys.push_back(KeyEsc);
        const ScenarioResult listed = Run(p, "*.TXT", keys);
        ASSERT_EQ(listed.ExitCode, 0) << Dump(listed.ScreenAtKey.back());
        const ScenarioResult nothing = Run(p, "*.NONE", {KeyEnter});
        ASSERT_EQ(nothing.ExitCode, 0);
        for (const RoleOnScreen& role : roles) {
            SCOPED_TRACE(role.Role);
            const std::vector<platform::ScreenImage>& screens =
                role.Row == 14 ? nothing.EveryScreen : listed.EveryScreen;
            const auto shown = FirstShowing(screens, role.Row, role.Text);
            ASSERT_TRUE(shown.has_value()) << "never shown: " << role.Text;
            EXPECT_TRUE(AttrsAre(shown->first, role.Row, shown->second, static_cast<int>(role.Text.size()),
                                 role.Attribute[i]))
                << Dump(shown->first);
        }
        // The field of the prompt is edited in light grey in every presentation.
        const auto prompt = FirstShowing(listed.ScreenAtKey, 24, "ENTER FILE TO DUMP TO:");
        ASSERT_TRUE(prompt.has_value());
        EXPECT_EQ(AttrAt(prompt->first, 24, 30), 7) << Dump(prompt->first);
    }
}

TEST(MapColour, GivesBrightWhiteOnlyInMonochrome) {
    for (int colour : {0, 4, 9, 15, 64, 237}) {
        MonoMode = false;
        EXPECT_EQ(MapColour(static_cast<std::uint8_t>(colour)), colour);
        MonoMode = true;
        EXPECT_EQ(MapColour(static_cast<std::uint8_t>(colour)), 15);
    }
    MonoMode = false;
}

}  // namespace
