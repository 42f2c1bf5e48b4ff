// Which of the three programs this is, and every difference between them, in one table.
#pragma once

#include <string_view>

enum class Deliverable { Velk = 0, VelkMono = 1, VelkColor = 2 };

// The program being run; set once by main() from its compile-time constant.
extern Deliverable ThisDeliverable;  // owner: shell/deliverable

struct DeliverableTraits {
    int CommandWords;              // command-line words read: 3 for velk, 2 otherwise
    bool HasMonoOption;            // option M and the "Invalid parameter  [" test
    std::string_view UsageLine2;
    std::string_view UsageLine3;
    std::string_view UsageLine4;
    bool TrimDumpName;             // leading blanks removed from a dump file name
    std::string_view FaultLine2;   // second line of the run-time fault message
};

const DeliverableTraits& Traits();
