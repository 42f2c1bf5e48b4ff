// Plain text on standard output and standard error, for the ends that come before the
// terminal is set up: the usage text and the version asked for on the command line, and
// a refused start.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

// Writes CP437 lines to standard output in UTF-8, each ended by a line feed. False when
// they could not all be written (a closed pipe, a full disk).
bool WriteLinesToStandardOutput(std::span<const std::string> cp437Lines);

// Host text that is safe to show on a terminal: every control character, DEL and byte
// that is not part of valid UTF-8 as "\xHH", a backslash as "\\".
std::string EscapeHostText(std::string_view hostText);

// Writes one line of host text to standard error, escaped, ended by a line feed.
void WriteDiagnostic(std::string_view hostText);

}  // namespace platform
