// Which of the three programs this is, and every difference between them, in one table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class Deliverable { Velk = 0, VelkMono = 1, VelkColor = 2 };

// The program being run; set once by main() from its compile-time constant.
extern Deliverable
    ThisDeliverable;  // owner: shell/deliverable; written only by shell/main, for the whole run

enum class MonoRule { ByOption, Always, Never };
enum class VideoRule { ByMonoMode, AlwaysMono, KeepInForce };

// A colour that a deliverable shows for a screen role instead of the common scheme.
// Role is the numeric value of a ColourRole (shell/presentation.hpp).
struct RoleColourOverride {
    int Role;
    std::uint8_t Colour;
};

struct DeliverableTraits {
    std::string_view ProgramName;  // as installed, for --version
    int CommandWords;              // command-line words read: 3 for velk, 2 otherwise
    bool HasMonoOption;            // option M and the "Invalid parameter  [" test
    std::string_view UsageLine2;
    std::string_view UsageLine3;
    std::string_view UsageLine4;
    bool TrimDumpName;                            // leading blanks removed from a dump file name
    std::string_view FaultLine2;                  // second line of the run-time fault message
    MonoRule Mono;                                // how MonoMode is set
    VideoRule Video;                              // which video mode the search run sets
    std::span<const RoleColourOverride> Colours;  // roles shown differently from the scheme
};

const DeliverableTraits& Traits();
// The traits of any deliverable, for code that compares them.
const DeliverableTraits& TraitsOf(Deliverable deliverable);
