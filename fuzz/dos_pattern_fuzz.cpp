// DOS pattern matching against a reference written another way: both texts are first
// read into characters by utf8proc's own decoder (a byte it rejects is one character of
// its own), then the pattern part and the name part are laid out on a row of cells one
// wider than the longer of them; the name's cells past its end hold an end mark, the
// pattern's cells hold a folded character, "any" (for "?", and for "*" and everything
// after it) or the end mark. A part matches when every pattern cell is "any" or equal to
// the name's cell. The simple case folding itself is held to the full folding utf8proc
// gives: two code points that fold alike fold alike there too, and folding twice changes
// nothing.
#include <utf8proc.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/host_text.hpp"

namespace {

using Characters = std::vector<std::int64_t>;

Characters Decode(std::string_view text) {
    Characters characters;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t code = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
        if (length <= 0) {
            characters.push_back(-1 - static_cast<std::int64_t>(bytes[at]));  // the byte itself
            ++at;
        } else {
            characters.push_back(code);
            at += static_cast<std::size_t>(length);
        }
    }
    return characters;
}

std::int64_t Folded(std::int64_t c) { return c < 0 ? c : platform::FoldCase(static_cast<char32_t>(c)); }

struct Parts {
    Characters Name, Extension;
};

// The dot that starts the extension: the last one that is not the first character.
Parts Split(const Characters& text) {
    std::size_t dot = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '.') dot = i;
    if (dot == 0) return {text, {}};
    return {Characters(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot)),
            Characters(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end())};
}

bool PatternIsValid(const Characters& pattern) {
    int dots = 0;
    for (std::size_t i = 1; i < pattern.size(); ++i) dots += pattern[i] == '.';
    return dots <= 1;
}

bool PartMatches(const Characters& pattern, const Characters& name) {
    constexpr std::int64_t AnyCell = -1000, EndCell = -1001;
    const std::size_t width = std::max(pattern.size(), name.size()) + 1;
    std::vector<std::int64_t> wanted(width, EndCell), have(width, EndCell);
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

bool ReferenceMatch(std::string_view patternText, std::string_view nameText) {
    const Characters pattern = Decode(patternText);
    if (!PatternIsValid(pattern)) return false;
    const Parts p = Split(pattern), n = Split(Decode(nameText));
    return PartMatches(p.Name, n.Name) && PartMatches(p.Extension, n.Extension);
}

// The full case folding of a code point, as utf8proc gives it.
Characters FullFolding(char32_t code) {
    utf8proc_int32_t folded[8] = {};
    int boundary = 0;
    const utf8proc_ssize_t count =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(code), folded, 8, UTF8PROC_CASEFOLD, &boundary);
    return count > 0 && count <= 8 ? Characters(folded, folded + count) : Characters{};
}

void CheckFolding(char32_t a, char32_t b) {
    const char32_t fa = platform::FoldCase(a), fb = platform::FoldCase(b);
    FUZZ_CHECK(platform::FoldCase(fa) == fa, "folding " + std::to_string(a) + " twice changes it");
    if (fa == fb)
        FUZZ_CHECK(FullFolding(a) == FullFolding(b), std::to_string(a) + " and " + std::to_string(b) +
                                                         " fold alike only in the simple folding");
}

// The bytes from F0 up are mapped onto the characters that matter to the rule (wildcards,
// letters with a case in several scripts, a decomposed letter, bytes that are not
// UTF-8), so that short inputs reach every branch; the others stay as they are.
std::string Steer(std::string_view text) {
    static constexpr std::string_view interesting[] = {"*",
                                                       "?",
                                                       ".",
                                                       "a",
                                                       "A",
                                                       "\xc3\xbc",
                                                       "\xc3\x9c",
                                                       "\xd0\xbf",
                                                       "\xd0\x9f",
                                                       "\xc3\x9f",
                                                       "\xe1\xba\x9e",
                                                       "\xc4\xb1",
                                                       "\xc4\xb0",
                                                       "\xcf\x82",
                                                       "\xff",
                                                       "e\xcc\x81"};
    std::string steered;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0)
            steered += interesting[byte - 0xF0];
        else
            steered += c;
    }
    return steered;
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
    const Characters patternCharacters = Decode(pattern), nameCharacters = Decode(name);
    for (std::size_t i = 0; i < std::min<std::size_t>(patternCharacters.size(), 16); ++i)
        for (std::size_t j = 0; j < std::min<std::size_t>(nameCharacters.size(), 16); ++j)
            if (patternCharacters[i] >= 0 && nameCharacters[j] >= 0)
                CheckFolding(static_cast<char32_t>(patternCharacters[i]),
                             static_cast<char32_t>(nameCharacters[j]));
    return 0;
}
