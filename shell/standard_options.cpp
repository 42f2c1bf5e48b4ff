// --help and --version answered on standard output, before the terminal is set up, so
// that they work in pipes and packaging scripts as well.
#include "shell/standard_options.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/standard_streams.hpp"
#include "shell/deliverable.hpp"
#include "shell/usage_screen.hpp"

#ifndef VELK_VERSION
#error "VELK_VERSION must be set by the build"
#endif

namespace {

// Standard output could not be written: the answer did not reach its reader.
constexpr int AnswerNotWritten = 1;

}  // namespace

std::optional<int> AnswerStandardOption(std::string_view firstWord) {
    std::vector<std::string> lines;
    if (firstWord == "--help" || firstWord == "-h") {
        lines = UsageScreenLines(Traits());
    } else if (firstWord == "--version") {
        lines.push_back(std::string(Traits().ProgramName) + " " + VELK_VERSION);
    } else {
        return std::nullopt;
    }
    if (const int error = platform::WriteLinesForLocale(lines); error != 0) {
        platform::WriteDiagnostic(std::string(Traits().ProgramName) +
                                  ": the output could not be written: " + std::strerror(error));
        return AnswerNotWritten;
    }
    return 0;
}
