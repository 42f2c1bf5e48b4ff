// The one table of everything that differs between velk, velk-mono and velk-color.
#include "shell/deliverable.hpp"

#include <array>

#include "shell/presentation.hpp"

// Three constant records carry the texts, counts and rules of the three programs, and Traits()
// picks one by ThisDeliverable at each call. Until main() assigns that variable it reads Velk, so
// an earlier call gets the velk record. The records refer to their colour arrays through spans;
// records and arrays have static storage, so a reference handed out holds for the whole run.
Deliverable ThisDeliverable = Deliverable::Velk;

namespace {

constexpr RoleColourOverride Shown(ColourRole role, std::uint8_t colour) {
    return {static_cast<int>(role), colour};
}

// The monochrome-only build has its own colour for every role: light grey wherever a
// bright white everywhere would lose the difference between labels and values.
constexpr std::array MonoOnlyColours{
    Shown(ColourRole::FrameLines, 7),
    Shown(ColourRole::Title, 15),
    Shown(ColourRole::Labels, 7),
    Shown(ColourRole::ColumnHeader, 7),
    Shown(ColourRole::StatusLabels, 7),
    Shown(ColourRole::Values, 15),
    Shown(ColourRole::NoticeLine, 15),
    Shown(ColourRole::SortingNotice, 7),
    Shown(ColourRole::FunctionsHeading, 15),
    Shown(ColourRole::FunctionHelp, 7),
    Shown(ColourRole::KeyNames, 15),
    Shown(ColourRole::MessageBoxText, 15),
    Shown(ColourRole::PromptLabel, 7),
    Shown(ColourRole::EditedText, 7),
    Shown(ColourRole::ExecutingLabelForFile, 7),
    Shown(ColourRole::ExecutingCommandForFile, 7),
    Shown(ColourRole::ExecutingLabelPlain, 9),
    Shown(ColourRole::ExecutingCommandPlain, 3),
    Shown(ColourRole::CommandNotices, 7),
    Shown(ColourRole::WritingToDisk, 7),
    Shown(ColourRole::InsufficientMemory, 7),
    Shown(ColourRole::ClosingMessage, 7),
};

// A role not listed here keeps the common scheme's colour.
constexpr std::array ColourOnlyColours{
    Shown(ColourRole::InsufficientMemory, 4),
};

// The values are matched to the fields of DeliverableTraits by position: 3 is CommandWords, true
// is HasMonoOption. Two neighbouring texts swapped would still compile. The closing {} is an empty
// span, so no role is overridden.
const DeliverableTraits VelkTraits{
    "velk",
    3,
    true,
    "",
    "                Syntax:   VELK Filename.Ext [Drive(s)] [m]",
    "                 Ex. VELK *.EXE ABC M (monochrome option)",
    false,
    "Please report this to Morvane Technologies.",
    MonoRule::ByOption,
    VideoRule::ByMonoMode,
    {},
};

// The span takes its length from the array, so a row added to MonoOnlyColours needs no change
// here.
const DeliverableTraits VelkMonoTraits{
    "velk-mono",
    2,
    false,
    "                         (monochrome only version)",
    "                Syntax:   VELK Filename.Ext [Drive(s)]",
    "                 Ex. VELK *.EXE ABC",
    true,
    "Please report this to Morvane.",
    MonoRule::Always,
    VideoRule::AlwaysMono,
    MonoOnlyColours,
};

const DeliverableTraits VelkColorTraits{
    "velk-color",
    2,
    false,
    "                            (color only version)",
    "                Syntax:   VELK Filename.Ext [Drive(s)]",
    "                 Ex. VELK *.EXE ABC",
    false,
    "Please report this to Morvane.",
    MonoRule::Never,
    VideoRule::KeepInForce,
    ColourOnlyColours,
};

}  // namespace

const DeliverableTraits& TraitsOf(Deliverable deliverable) {
    switch (deliverable) {
        case Deliverable::VelkMono:
            return VelkMonoTraits;
        case Deliverable::VelkColor:
            return VelkColorTraits;
        // Velk leaves the switch for the return below, which also serves a value outside the
        // enumerators, such as 3 cast from VELK_DELIVERABLE.
        case Deliverable::Velk:
            break;
    }
    return VelkTraits;
}

const DeliverableTraits& Traits() { return TraitsOf(ThisDeliverable); }
