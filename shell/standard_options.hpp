// The two options every Linux program answers, taken only as the whole first word:
// --help (or -h) and --version. Any other first word is the file pattern.
#pragma once

#include <optional>
#include <string_view>

// The exit code when firstWord is one of the options and has been answered on standard
// output; nothing when it is not one of them.
std::optional<int> AnswerStandardOption(std::string_view firstWord);
