// Putting a host file name into a shell command line so that it stays one plain word.
#pragma once

#include <string>
#include <string_view>

// The name as the shell must see it: unchanged when it holds only letters, digits and
// ._+-,@%=:/ , otherwise in single quotes (a quote inside written '\''). A name that
// begins with "-" gets "./" in front so that no program reads it as an option.
std::string QuotedName(std::string_view name);

// The template with every "~" replaced by the name text (the quoted name and one blank).
// Text put in is not searched again; the result is not cut.
std::string ReplaceTildes(std::string_view commandTemplate, std::string_view nameText);
