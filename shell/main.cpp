// Entry point of the three deliverables; VELK_DELIVERABLE says which one this is.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/console/runtime.hpp"
#include "shell/deliverable.hpp"
#include "shell/standard_options.hpp"
#include "shell/startup.hpp"

#ifndef VELK_DELIVERABLE
#error "VELK_DELIVERABLE must be set by the build"
#endif

int main(int argc, char** argv) {
    ThisDeliverable = static_cast<Deliverable>(VELK_DELIVERABLE);
    if (argc > 1 && std::string_view(argv[1]) == "--") {
        // "--" ends the options: the words after it are the command line, whatever they
        // look like ("velk -- --help" searches for --HELP).
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else if (argc > 1) {
        if (const std::optional<int> answered = AnswerStandardOption(argv[1])) return *answered;
    }
    const int code = platform::RunProgram(argc, argv, StartProgram);
    // Ended without the static destructors: a read-ahead worker left in a reading that has
    // not returned (a folder that never answers) must not meet tables being freed under it.
    std::fflush(nullptr);
    std::_Exit(code);
}
