// DOS pattern matching against a reference written another way: both the pattern part
// and the name part are laid out on a row of cells one wider than the longer of them;
// the name's cells past its end hold an end mark, the pattern's cells hold a character,
// "any" (for "?", and for "*" and everything after it) or the end mark. A part matches
// when every pattern cell is "any" or equal to the name's cell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/dos/dos_services.hpp"

namespace {

constexpr int AnyCell = -1;
constexpr int EndCell = -2;

int Folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
}

struct Parts {
    std::string_view Name, Extension;
};

// The dot that starts the extension: the last one that is not the first character.
Parts Split(std::string_view text) {
    std::size_t dot = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '.') dot = i;
    if (dot == 0) return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

bool PatternIsValid(std::string_view pattern) {
    int dots = 0;
    for (std::size_t i = 1; i < pattern.size(); ++i) dots += pattern[i] == '.';
    return dots <= 1;
}

bool PartMatches(std::string_view pattern, std::string_view name) {
    const std::size_t width = std::max(pattern.size(), name.size()) + 1;
    std::vector<int> wanted(width, EndCell), have(width, EndCell);
    bool star = false;
    for (std::size_t i = 0; i < width; ++i) {
        if (i < pattern.size() && pattern[i] == '*') star = true;
        if (star || (i < pattern.size() && pattern[i] == '?')) {
            wanted[i] = AnyCell;
        } else if (i < pattern.size()) {
            wanted[i] = Folded(pattern[i]);
        }
        if (i < name.size()) have[i] = Folded(name[i]);
    }
    for (std::size_t i = 0; i < width; ++i)
        if (wanted[i] != AnyCell && wanted[i] != have[i]) return false;
    return true;
}

bool ReferenceMatch(std::string_view pattern, std::string_view name) {
    if (!PatternIsValid(pattern)) return false;
    const Parts p = Split(pattern), n = Split(name);
    return PartMatches(p.Name, n.Name) && PartMatches(p.Extension, n.Extension);
}

// Most bytes of the fuzzer's text are mapped onto the characters that matter to the
// rule, so that short inputs reach every branch; the others stay as they are.
std::string Steer(std::string text) {
    static constexpr std::string_view interesting = "*?.aAbB.*?";
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0) c = interesting[byte % interesting.size()];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string pattern = Steer(input.Text(24));
    const std::string name = Steer(input.Rest());
    const bool got = platform::MatchesDosPattern(pattern, name);
    FUZZ_CHECK(got == ReferenceMatch(pattern, name), std::string("pattern ") + fuzz::Hex(pattern) + " name " +
                                                         fuzz::Hex(name) + ": matcher says " +
                                                         (got ? "match" : "no match"));
    return 0;
}
