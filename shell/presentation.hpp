// The two presentations (colour and monochrome) and the colour of every screen role.
#pragma once

#include <cstdint>

// True in the monochrome presentation. Written only by start-up (shell/startup), before
// anything is shown; read by everything that paints, for the rest of the run.
extern bool MonoMode;  // owner: shell/presentation; written only by shell/startup

// 15 when MonoMode is set, otherwise the colour unchanged.
std::uint8_t MapColour(std::uint8_t colour);

// The screen roles whose colour differs between presentations or deliverables.
enum class ColourRole {
    FrameLines,
    Title,
    Labels,  // "Searching Directory:", "Filespec:", "Directory of file:"
    ColumnHeader,
    StatusLabels,  // "Files found:", " bytes", "Drive ", ...
    Values,
    NoticeLine,
    SortingNotice,  // 237 in colour (blinking bright white through WriteAt)
    FunctionsHeading,
    FunctionHelp,
    KeyNames,
    MessageBoxText,
    PromptLabel,  // "ENTER DOS COMMAND:", "ENTER FILE TO DUMP TO:"
    EditedText,
    ExecutingLabelForFile,  // "EXECUTING:  " when run per tagged file or for the current entry
    ExecutingCommandForFile,
    ExecutingLabelPlain,  // "EXECUTING:  " when run once without a file
    ExecutingCommandPlain,
    CommandNotices,  // "Press any key to return to VELK...", "Updating tag list...", ...
    WritingToDisk,
    InsufficientMemory,
    ClosingMessage,
};

// The colour (or attribute) of a role in the presentation and deliverable in force.
std::uint8_t RoleColour(ColourRole role);

// Video mode for BeginFullScreen: 7 or 3, or none (velk-color keeps the mode in force).
int VideoModeForRun();  // -1: keep the mode in force
