// The DOS find service's name matching and attribute mask, applied to host names.
#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/host_text.hpp"

namespace platform {
namespace {

struct NameParts {
    std::string_view Name;
    std::string_view Extension;
    bool Valid = true;
};

// Splits at the last dot; a dot that is the first character starts no extension.
NameParts SplitAtDot(std::string_view text) {
    std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {text, {}, true};
    return {text.substr(0, dot), text.substr(dot + 1), true};
}

NameParts SplitPattern(std::string_view pattern) {
    NameParts parts = SplitAtDot(pattern);
    std::size_t dots = 0;
    for (std::size_t i = 1; i < pattern.size(); ++i) dots += pattern[i] == '.' ? 1 : 0;
    parts.Valid = dots <= 1;
    return parts;
}

// One field as DOS compares it, from the first character that is not ASCII on: "*" takes
// the rest (what follows it is ignored), "?" takes one character or the place past the
// end, anything else must be equal ignoring case. A character is one UTF-8 sequence or one
// byte that is not UTF-8; letters of every script compare by their simple case folding.
[[gnu::noinline]] bool FieldMatchesByCharacter(std::string_view pattern, std::string_view name) {
    std::size_t n = 0;
    for (std::size_t p = 0;;) {
        if (p == pattern.size()) return n >= name.size();
        const char c = pattern[p];
        if (c == '*') return true;
        if (c == '?') {
            ++p;
            if (n < name.size()) n += NextMatchCharacter(name, n).Length;
            continue;
        }
        if (n >= name.size()) return false;
        const MatchCharacter wanted = NextMatchCharacter(pattern, p), have = NextMatchCharacter(name, n);
        if (wanted.Code != have.Code && FoldCase(wanted.Code) != FoldCase(have.Code)) return false;
        p += wanted.Length;
        n += have.Length;
    }
}

// One field as DOS compares it, ASCII by the byte (the walk's hot path for ASCII names);
// from the first byte that is not ASCII on by the character.
bool FieldMatches(std::string_view pattern, std::string_view name) {
    for (std::size_t i = 0;; ++i) {
        if (i == pattern.size()) return i >= name.size();
        const char p = pattern[i];
        if (p == '*') return true;
        if (i < name.size() && ((p | name[i]) & 0x80) != 0)
            return FieldMatchesByCharacter(pattern.substr(i), name.substr(i));
        if (p == '?') continue;
        if (i >= name.size() || AsciiUpper(p) != AsciiUpper(name[i])) return false;
    }
}

}  // namespace

namespace dos {
bool IsValidDosPattern(std::string_view pattern) { return SplitPattern(pattern).Valid; }
}  // namespace dos

bool MatchesDosPattern(std::string_view pattern, std::string_view hostName) {
    NameParts wanted = SplitPattern(pattern);
    if (!wanted.Valid) return false;
    NameParts name = SplitAtDot(hostName);
    return FieldMatches(wanted.Name, name.Name) && FieldMatches(wanted.Extension, name.Extension);
}

DosPattern CompileDosPattern(std::string_view pattern) {
    NameParts parts = SplitPattern(pattern);
    DosPattern compiled{std::string(parts.Name), std::string(parts.Extension), parts.Valid, false};
    // "*" takes a whole field, so "*.*" takes every name ("*" alone only names without a dot).
    compiled.MatchesAll =
        parts.Valid && compiled.Name.starts_with('*') && compiled.Extension.starts_with('*');
    return compiled;
}

bool MatchesDosPattern(const DosPattern& pattern, std::string_view hostName) {
    if (pattern.MatchesAll) return true;
    if (!pattern.Valid) return false;
    NameParts name = SplitAtDot(hostName);
    return FieldMatches(pattern.Name, name.Name) && FieldMatches(pattern.Extension, name.Extension);
}

bool DeliveredForMask(std::uint8_t attributes, std::uint8_t mask) {
    constexpr std::uint8_t selective = AttrHidden | AttrSystem | AttrVolumeLabel | AttrDirectory;
    return (attributes & selective & ~mask) == 0;
}

}  // namespace platform
