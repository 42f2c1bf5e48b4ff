// What the environment says about the terminal on standard input and output: whether the
// locale's character set is UTF-8, whether the terminal shows colours, whether it takes
// 24-bit colours.
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/terminal/host_terminal.hpp"

namespace platform {

namespace {

bool ContainsUtf8(const char* value) {
    std::string lowered;
    for (const char* p = value; *p != '\0'; ++p)
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

}  // namespace

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    // The first one set decides, as for the C library.
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value != nullptr && *value != '\0') return ContainsUtf8(value);
    }
    return false;
}

bool TerminalHasColour(const char* term) {
    if (term == nullptr || *term == '\0') return false;
    const std::string_view name = term;
    if (name == "dumb" || name.starts_with("vt52") || name.starts_with("vt1") || name.starts_with("vt2") ||
        name.starts_with("vt3") || name.starts_with("vt4"))
        return false;
    return !(name.ends_with("-m") || name.ends_with("-mono"));
}

bool ColourTermIsTrueColor(const char* colorterm) {
    if (colorterm == nullptr) return false;
    const std::string_view value = colorterm;
    return value == "truecolor" || value == "24bit";
}

HostTerminalOptions HostTerminalOptions::FromEnvironment() {
    HostTerminalOptions options;
    options.Utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    options.TrueColor = ColourTermIsTrueColor(std::getenv("COLORTERM"));
    options.Colour = TerminalHasColour(std::getenv("TERM"));
    return options;
}

}  // namespace platform
