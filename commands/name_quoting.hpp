// A file name reaches the shell as a value, never as text it parses: the command runs as
// COMSPEC -c LINE velk NAME, and each "~" of the template becomes a reference to $1
// written for the place it stands in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CommandLine {
    std::string Line;   // for the shell: every "~" a reference to $1
    std::string Shown;  // for the executing screen: every "~" the name itself
};

// The lines for one file: each "~" replaced once, in plain text with one blank after it;
// text put in is not searched again. A name that begins with "-" or "+" gets "./" before the
// reference where it begins a word. Nothing when the template could read the value as
// code (arithmetic or a subscript anywhere, a declaration, the word after >& or <&, the
// name part of ${...}), when a "~" stands where no reference can (a here-document with a
// quoted delimiter), or when the shells read the template differently: the command must
// then not run at all.
std::optional<CommandLine> BuildCommandLine(std::string_view commandTemplate, std::string_view fileName);
