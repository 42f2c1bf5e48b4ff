// Putting a host file name into a shell command line so that it stays one plain word.
#pragma once

#include <string>
#include <string_view>

// The name as the shell must see it: unchanged when it holds only letters, digits and
// ._+-,@%=:/ , otherwise in single quotes (a quote inside written '\''). A name that
// begins with "-" gets "./" in front so that no program reads it as an option.
std::string QuotedName(std::string_view name);

// The command line for one file: every "~" of the template replaced by the file's name
// text, the quoted name and one blank. Text put in is not searched again; the result is
// not cut. Where the user put the "~" inside quotes of their own (or after a backslash),
// the name is written for that place instead, so that it still reads as exactly the
// name there and nothing else.
std::string BuildCommandLine(std::string_view commandTemplate, std::string_view fileName);
