// Plain text on standard output and standard error, for the ends that come before the
// terminal is set up: the usage text and the version asked for on the command line, and
// a refused start.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

// Host text that is safe to show on a terminal: every control character, DEL and byte
// that is not part of valid UTF-8 as "\xHH", a backslash as "\\".
std::string EscapeHostText(std::string_view hostText);

// Writes one line of host text to standard error, escaped, ended by a line feed.
void WriteDiagnostic(std::string_view hostText);
// The same, on a line of its own also when the cursor of the terminal on standard error
// stands after other text: a line of blanks and a carriage return first, which leave
// the cursor at the start of the next line then, and of the same line otherwise.
void WriteDiagnosticOnALineOfItsOwn(std::string_view hostText);

// Writes CP437 lines to standard output, each ended by a line feed: in UTF-8, or in the
// ASCII stand-ins of the screen where the locale's character set is not UTF-8. The
// errno of the write that failed (a closed pipe, a full disk), 0 when all went out.
int WriteLinesForLocale(std::span<const std::string> cp437Lines);

}  // namespace platform
