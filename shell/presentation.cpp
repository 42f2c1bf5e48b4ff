// The colour scheme by screen role, the monochrome mapping and the video mode of the run.
#include "shell/presentation.hpp"

#include <array>

#include "shell/deliverable.hpp"

bool MonoMode = false;

namespace {

struct SchemeColour {
    std::uint8_t Colour;  // the colour presentation
    bool Mapped;          // shown through MapColour, so bright white in monochrome
};

// Indexed by ColourRole, in its order.
constexpr std::array<SchemeColour, static_cast<int>(ColourRole::ClosingMessage) + 1> Scheme{{
    {3, true},    // FrameLines
    {10, true},   // Title
    {9, true},    // Labels
    {5, true},    // ColumnHeader
    {2, true},    // StatusLabels
    {15, false},  // Values
    {9, true},    // NoticeLine
    {237, true},  // SortingNotice: blinking bright white through WriteAt
    {11, true},   // FunctionsHeading
    {12, true},   // FunctionHelp
    {13, true},   // KeyNames
    {4, true},    // MessageBoxText
    {9, false},   // PromptLabel
    {7, false},   // EditedText
    {9, false},   // ExecutingLabelForFile
    {3, false},   // ExecutingCommandForFile
    {9, false},   // ExecutingLabelPlain
    {3, false},   // ExecutingCommandPlain
    {4, false},   // CommandNotices
    {14, false},  // WritingToDisk
    {7, false},   // InsufficientMemory
    {7, false},   // ClosingMessage
}};

}  // namespace

std::uint8_t MapColour(std::uint8_t colour) { return MonoMode ? 15 : colour; }

std::uint8_t RoleColour(ColourRole role) {
    const int index = static_cast<int>(role);
    for (const RoleColourOverride& shown : Traits().Colours) {
        if (shown.Role == index) return shown.Colour;
    }
    const SchemeColour& scheme = Scheme.at(static_cast<std::size_t>(index));
    return scheme.Mapped ? MapColour(scheme.Colour) : scheme.Colour;
}

int VideoModeForRun() {
    switch (Traits().Video) {
        case VideoRule::AlwaysMono:
            return 7;
        case VideoRule::KeepInForce:
            return -1;
        case VideoRule::ByMonoMode:
            break;
    }
    return MonoMode ? 7 : 3;
}
