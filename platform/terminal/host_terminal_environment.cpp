// What the environment says about the terminal on standard input and output: whether the
// locale's character set is UTF-8, whether the terminal shows colours, whether it takes
// 24-bit colours, and whether TERM names a terminal that can place the cursor at all.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/host_terminal.hpp"

namespace platform {

namespace {

bool ContainsUtf8(const char* value) {
    std::string lowered;
    for (const char* p = value; *p != '\0'; ++p)
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

// Compiled terminfo entries: a header of six 16-bit little-endian numbers (magic, then the
// sizes of the names, booleans, numbers, string offsets and string table), the sections
// in that order, the numbers starting on an even offset.
constexpr int TerminfoMagic16 = 0432;   // numbers of 16 bits
constexpr int TerminfoMagic32 = 01036;  // numbers of 32 bits
constexpr int CursorAddressIndex = 10;  // the string capability cup
constexpr std::size_t MaxTerminfoBytes = 1 << 16;

int Short(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)));
}

// Whether the compiled entry has the cursor-addressing string; empty when it cannot be read.
std::optional<bool> EntryCanAddressCursor(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 12) return std::nullopt;
    const int magic = Short(bytes, 0);
    if (magic != TerminfoMagic16 && magic != TerminfoMagic32) return std::nullopt;
    const int names = Short(bytes, 2), booleans = Short(bytes, 4), numbers = Short(bytes, 6),
              strings = Short(bytes, 8);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return std::nullopt;
    std::size_t offset = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
    offset += offset % 2;
    offset += static_cast<std::size_t>(numbers) * (magic == TerminfoMagic32 ? 4 : 2);
    if (strings <= CursorAddressIndex) return false;
    offset += static_cast<std::size_t>(CursorAddressIndex) * 2;
    if (offset + 2 > bytes.size()) return std::nullopt;
    return Short(bytes, offset) >= 0;  // -1 absent, -2 cancelled
}

// The folders the terminfo database is looked up in, in the C library's order.
std::vector<std::string> TerminfoFolders() {
    std::vector<std::string> folders;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') folders.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::string(home) + "/.terminfo");
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && *dirs != '\0') {
        std::string_view rest = dirs;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (folder.empty()) {
                folders.insert(folders.end(), system.begin(), system.end());
            } else {
                folders.emplace_back(folder);
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else {
        folders.insert(folders.end(), system.begin(), system.end());
    }
    return folders;
}

std::optional<bool> LookUpCursorAddressing(std::string_view term) {
    // A name that is not one file name is no terminal type.
    if (term.find('/') != std::string_view::npos || term == "." || term == "..") return std::nullopt;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<unsigned char>(term[0])));
    for (const std::string& folder : TerminfoFolders()) {
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
            std::ifstream entry(folder + "/" + sub + "/" + std::string(term), std::ios::binary);
            if (!entry) continue;
            std::vector<unsigned char> bytes;
            bytes.reserve(4096);
            std::istreambuf_iterator<char> it(entry), end;
            for (; it != end && bytes.size() < MaxTerminfoBytes; ++it)
                bytes.push_back(static_cast<unsigned char>(*it));
            return EntryCanAddressCursor(bytes);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string TermRefusal(const char* term) {
    if (term == nullptr || *term == '\0')
        return "TERM is not set: the full screen needs a terminal that can place the cursor";
    const std::string_view name = term;
    const std::optional<bool> addressing =
        name == "dumb" ? std::optional<bool>(false) : LookUpCursorAddressing(name);
    // A type the database does not know is given the benefit of the doubt.
    if (addressing.value_or(true)) return {};
    return "TERM=" + std::string(name) +
           " names a terminal that cannot place the cursor, which the full screen needs";
}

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
    options.TermRefusal = platform::TermRefusal(std::getenv("TERM"));
    return options;
}

}  // namespace platform
