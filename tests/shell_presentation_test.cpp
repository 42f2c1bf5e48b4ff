// The colour of every screen role in each presentation and deliverable, the monochrome
// mapping and the video mode of the run.
#include <gtest/gtest.h>

#include "shell/deliverable.hpp"
#include "shell/presentation.hpp"

namespace {

// Sets the deliverable and presentation for one test and puts the defaults back.
class PresentationTest : public ::testing::Test {
protected:
    void TearDown() override {
        ThisDeliverable = Deliverable::Velk;
        MonoMode = false;
    }
    static void Use(Deliverable deliverable, bool mono) {
        ThisDeliverable = deliverable;
        MonoMode = mono;
    }
};

struct RoleRow {
    const char* Name;
    ColourRole Role;
    int Colour;      // velk in colour
    int Mono;        // velk with M
    int MonoOnly;    // velk-mono
    int ColourOnly;  // velk-color
};

const RoleRow RoleRows[] = {
    {"FrameLines", ColourRole::FrameLines, 3, 15, 7, 3},
    {"Title", ColourRole::Title, 10, 15, 15, 10},
    {"Labels", ColourRole::Labels, 9, 15, 7, 9},
    {"ColumnHeader", ColourRole::ColumnHeader, 5, 15, 7, 5},
    {"StatusLabels", ColourRole::StatusLabels, 2, 15, 7, 2},
    {"Values", ColourRole::Values, 15, 15, 15, 15},
    {"NoticeLine", ColourRole::NoticeLine, 9, 15, 15, 9},
    {"SortingNotice", ColourRole::SortingNotice, 237, 15, 7, 237},
    {"FunctionsHeading", ColourRole::FunctionsHeading, 11, 15, 15, 11},
    {"FunctionHelp", ColourRole::FunctionHelp, 12, 15, 7, 12},
    {"KeyNames", ColourRole::KeyNames, 13, 15, 15, 13},
    {"MessageBoxText", ColourRole::MessageBoxText, 4, 15, 15, 4},
    {"PromptLabel", ColourRole::PromptLabel, 9, 9, 7, 9},
    {"EditedText", ColourRole::EditedText, 7, 7, 7, 7},
    {"ExecutingLabelForFile", ColourRole::ExecutingLabelForFile, 9, 9, 7, 9},
    {"ExecutingCommandForFile", ColourRole::ExecutingCommandForFile, 3, 3, 7, 3},
    {"ExecutingLabelPlain", ColourRole::ExecutingLabelPlain, 9, 9, 9, 9},
    {"ExecutingCommandPlain", ColourRole::ExecutingCommandPlain, 3, 3, 3, 3},
    {"CommandNotices", ColourRole::CommandNotices, 4, 4, 7, 4},
    {"WritingToDisk", ColourRole::WritingToDisk, 14, 14, 7, 14},
    {"InsufficientMemory", ColourRole::InsufficientMemory, 7, 7, 7, 4},
    {"ClosingMessage", ColourRole::ClosingMessage, 7, 7, 7, 7},
};

TEST_F(PresentationTest, EveryRoleHasItsColourInEachPresentationAndDeliverable) {
    for (const RoleRow& row : RoleRows) {
        SCOPED_TRACE(row.Name);
        Use(Deliverable::Velk, false);
        EXPECT_EQ(RoleColour(row.Role), row.Colour) << "velk in colour";
        Use(Deliverable::Velk, true);
        EXPECT_EQ(RoleColour(row.Role), row.Mono) << "velk with M";
        Use(Deliverable::VelkMono, true);
        EXPECT_EQ(RoleColour(row.Role), row.MonoOnly) << "velk-mono";
        Use(Deliverable::VelkColor, false);
        EXPECT_EQ(RoleColour(row.Role), row.ColourOnly) << "velk-color";
    }
}

TEST_F(PresentationTest, MapColourGivesBrightWhiteOnlyInMonochrome) {
    for (int colour : {0, 4, 9, 15, 64, 237}) {
        Use(Deliverable::Velk, false);
        EXPECT_EQ(MapColour(static_cast<std::uint8_t>(colour)), colour);
        Use(Deliverable::Velk, true);
        EXPECT_EQ(MapColour(static_cast<std::uint8_t>(colour)), 15);
    }
}

TEST_F(PresentationTest, VideoModeFollowsTheDeliverable) {
    Use(Deliverable::Velk, false);
    EXPECT_EQ(VideoModeForRun(), 3);
    Use(Deliverable::Velk, true);
    EXPECT_EQ(VideoModeForRun(), 7);
    Use(Deliverable::VelkMono, true);
    EXPECT_EQ(VideoModeForRun(), 7);
    Use(Deliverable::VelkColor, false);
    EXPECT_EQ(VideoModeForRun(), -1) << "velk-color keeps the mode in force";
}

}  // namespace
