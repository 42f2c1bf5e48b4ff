// The usage screen shown when the command line gives no pattern, or too many words.
#pragma once

#include <string>
#include <vector>

#include "shell/deliverable.hpp"

// The 23 lines of the usage screen of a deliverable, in CP437.
std::vector<std::string> UsageScreenLines(const DeliverableTraits& traits);

// Clears the window, writes the usage screen, gives the cursor its normal shape and
// ends the program with exit code 2.
[[noreturn]] void ShowUsageScreen();
