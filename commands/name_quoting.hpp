// Putting a host file name into a shell command line so that the shell reads exactly the
// name's bytes where the user put the "~", and nothing of the name ever runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name as a word of plain shell text that begins a word: unchanged when it holds only
// letters, digits and ._+-,@%:/ , otherwise in single quotes (a quote inside written
// '\''). A name that begins with "-" gets "./" in front so that no program reads it as
// an option.
std::string QuotedName(std::string_view name);

// The command line for one file: every "~" of the template replaced by the file's name,
// written for the place the "~" stands in (plain text, '...', "...", $'...', after a
// backslash, ` ` at any depth, $( ), ${x:-...}, a comment), with one blank after it in
// plain text. Text put in is not searched again; the result is not cut. Nothing when a
// "~" stands where no quoting makes a name literal (arithmetic, a subscript) or where the
// shells read the template differently; the command must then not run at all.
std::optional<std::string> BuildCommandLine(std::string_view commandTemplate, std::string_view fileName);
