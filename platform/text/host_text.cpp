// Host text split into the screen's characters, the matcher's characters and case folding,
// over utf8proc.
#include "platform/text/host_text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"

namespace platform {
namespace {

// A cluster longer than this (a base under a pile of marks) ends here; what is left of it
// has no base and shows as one stand-in.
constexpr int MaxClusterCodePoints = 32;
constexpr char32_t ZeroWidthJoiner = 0x200D;
constexpr char32_t CapitalDottedI = 0x0130;
constexpr char32_t EmojiPresentation = 0xFE0F;

struct Decoded {
    char32_t Code = 0;
    std::size_t Length = 1;
    bool Valid = false;
};

Decoded DecodeAt(std::string_view text, std::size_t position) {
    std::size_t next = position;
    const auto code = DecodeUtf8(text, next);
    if (!code) return {};
    return {*code, next - position, true};
}

// Characters that never show as themselves: they could hide or reorder text, or say
// nothing at all (format characters, the bidirectional controls among them; controls;
// separators that break lines; surrogates; unassigned code points and noncharacters).
bool IsHostile(char32_t code) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

int WidthOf(char32_t code) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(code)); }

// A code point that is never the base of a character: one that shows nothing even where
// it takes columns (a default-ignorable one: the Hangul fillers among letters), or a
// Hangul vowel or final jamo, which only joins a leading one (terminals that see it
// alone put it on the cell before, as a mark).
bool NeverABase(char32_t code) {
    const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(code));
    return property->ignorable != 0 || property->boundclass == UTF8PROC_BOUNDCLASS_V ||
           property->boundclass == UTF8PROC_BOUNDCLASS_T;
}

// What continues the cluster that ends with prev, at position: nothing (Bytes 0), one code
// point, or a zero width joiner together with the code point it joins, which must continue
// the cluster too; no other hostile code point ever does.
struct Step {
    std::size_t Bytes = 0;
    char32_t Last = 0;
    int CodePoints = 0;
};

bool Joins(char32_t prev, char32_t next, utf8proc_int32_t& state) {
    return !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                             static_cast<utf8proc_int32_t>(next), &state);
}

Step Continuation(std::string_view text, std::size_t position, char32_t prev, utf8proc_int32_t& state) {
    const Decoded next = DecodeAt(text, position);
    if (!next.Valid) return {};
    if (IsHostile(next.Code) && next.Code != ZeroWidthJoiner) return {};
    utf8proc_int32_t trial = state;
    if (!Joins(prev, next.Code, trial)) return {};
    if (next.Code != ZeroWidthJoiner) {
        state = trial;
        return {next.Length, next.Code, 1};
    }
    const std::size_t after = position + next.Length;
    if (after >= text.size()) return {};
    const Decoded joined = DecodeAt(text, after);
    if (!joined.Valid || IsHostile(joined.Code) || !Joins(next.Code, joined.Code, trial)) return {};
    state = trial;
    return {next.Length + joined.Length, joined.Code, 2};
}

TextCharacter StandIn(std::size_t offset, std::size_t length) {
    return {std::string(HostStandIn), 1, true, offset, length};
}

// A flag (two regional indicators) or a pictograph asked for in emoji form (U+FE0F):
// shown as an emoji, two columns, though each code point alone is one.
bool IsEmojiSequence(std::string_view cluster) {
    const Decoded first = DecodeAt(cluster, 0);
    if (first.Length >= cluster.size()) return false;
    const Decoded second = DecodeAt(cluster, first.Length);
    const int boundClass = utf8proc_get_property(static_cast<utf8proc_int32_t>(first.Code))->boundclass;
    return (boundClass == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR &&
            boundClass == utf8proc_get_property(static_cast<utf8proc_int32_t>(second.Code))->boundclass) ||
           (boundClass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC && second.Code == EmojiPresentation);
}

// The cluster's bytes in NFC and its columns (the widest of its code points).
void Compose(std::string_view cluster, TextCharacter& out) {
    std::array<utf8proc_int32_t, 4 * MaxClusterCodePoints> buffer{};
    constexpr auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    utf8proc_ssize_t count = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(cluster.data()),
                                                static_cast<utf8proc_ssize_t>(cluster.size()), buffer.data(),
                                                static_cast<utf8proc_ssize_t>(buffer.size()), options);
    if (count > 0 && count <= static_cast<utf8proc_ssize_t>(buffer.size()))
        count = utf8proc_normalize_utf32(buffer.data(), count, options);
    int columns = 0;
    if (count <= 0 || count > static_cast<utf8proc_ssize_t>(buffer.size())) {
        out.Text.assign(cluster);
        for (std::size_t at = 0; at < cluster.size();) {
            const Decoded code = DecodeAt(cluster, at);
            columns = std::max(columns, WidthOf(code.Code));
            at += code.Length;
        }
    } else {
        out.Text.clear();
        for (utf8proc_ssize_t i = 0; i < count; ++i) {
            AppendUtf8(out.Text, static_cast<char32_t>(buffer[static_cast<std::size_t>(i)]));
            columns = std::max(columns, WidthOf(static_cast<char32_t>(buffer[static_cast<std::size_t>(i)])));
        }
    }
    out.Columns = columns >= 2 || IsEmojiSequence(cluster) ? 2 : 1;
}

}  // namespace

TextCharacter NextHostCharacter(std::string_view text, std::size_t& position) {
    const std::size_t start = position;
    const auto lead = static_cast<unsigned char>(text[start]);
    // Printable ASCII followed by ASCII (or nothing) is a character of its own.
    if (lead >= 0x20 && lead < 0x7F &&
        (start + 1 == text.size() || static_cast<unsigned char>(text[start + 1]) < 0x80)) {
        ++position;
        return {std::string(1, static_cast<char>(lead)), 1, false, start, 1};
    }
    const Decoded first = DecodeAt(text, start);
    if (!first.Valid || IsHostile(first.Code)) {
        position = start + first.Length;
        return StandIn(start, first.Length);
    }
    position = start + first.Length;
    utf8proc_int32_t state = 0;
    char32_t prev = first.Code;
    int codePoints = 1;
    // A mark or other zero-width code point with no base before it, or one that is never
    // a base: it and what joins it show as one stand-in.
    const bool base = WidthOf(first.Code) > 0 && !NeverABase(first.Code);
    while (position < text.size() && (!base || codePoints < MaxClusterCodePoints)) {
        const Step step = Continuation(text, position, prev, state);
        if (step.Bytes == 0) break;
        position += step.Bytes;
        prev = step.Last;
        codePoints += step.CodePoints;
    }
    if (!base) return StandIn(start, position - start);
    TextCharacter character{{}, 1, false, start, position - start};
    const std::string_view cluster = text.substr(start, position - start);
    if (codePoints == 1 && first.Code < 0x300) {
        character.Text.assign(cluster);
        character.Columns = 1;
    } else {
        Compose(cluster, character);
    }
    return character;
}

std::vector<TextCharacter> SplitHostText(std::string_view text) {
    std::vector<TextCharacter> characters;
    for (std::size_t position = 0; position < text.size();)
        characters.push_back(NextHostCharacter(text, position));
    return characters;
}

bool IsPrintableAscii(std::string_view text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

int ColumnsOf(std::string_view text) {
    if (IsPrintableAscii(text)) return static_cast<int>(text.size());
    int columns = 0;
    for (std::size_t position = 0; position < text.size();)
        columns += NextHostCharacter(text, position).Columns;
    return columns;
}

std::size_t BytesFittingColumns(std::string_view text, int columns) {
    if (IsPrintableAscii(text)) return std::min(text.size(), static_cast<std::size_t>(std::max(columns, 0)));
    int used = 0;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        used += NextHostCharacter(text, position).Columns;
        if (used > columns) return start;
    }
    return text.size();
}

std::string WithStandIns(std::string_view text) {
    if (IsPrintableAscii(text)) return std::string(text);
    std::string spelled;
    for (std::size_t position = 0; position < text.size();) {
        const TextCharacter character = NextHostCharacter(text, position);
        if (character.StandIn) {
            spelled += HostStandIn;
        } else {
            spelled += text.substr(character.Offset, character.Length);
        }
    }
    return spelled;
}

std::string FitToColumns(std::string_view text, int columns) {
    const std::string_view cut = CutToColumns(text, columns);
    std::string fitted = WithStandIns(cut);
    fitted.append(static_cast<std::size_t>(std::max(columns - ColumnsOf(cut), 0)), ' ');
    return fitted;
}

std::size_t BytesOfWholeCharacters(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    std::size_t end = 0;
    for (std::size_t position = 0; position < text.size();) {
        NextHostCharacter(text, position);
        if (position > maxBytes) break;
        end = position;
    }
    return end;
}

std::size_t BytesOfCharacters(std::string_view text, std::size_t count) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < count && position < text.size(); ++i) NextHostCharacter(text, position);
    return position;
}

std::size_t PreviousHostCharacter(std::string_view text, std::size_t position) {
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size() && at < position;) {
        start = at;
        NextHostCharacter(text, at);
    }
    return start;
}

bool IsTypeableCodePoint(char32_t code) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
            return false;
        default:
            return code <= 0x10FFFF;
    }
}

MatchCharacter NextMatchCharacter(std::string_view text, std::size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) return {lead, 1};
    const Decoded code = DecodeAt(text, position);
    if (!code.Valid) return {InvalidByteCode(lead), 1};
    return {code.Code, static_cast<std::uint8_t>(code.Length)};
}

char32_t FoldCase(char32_t code) {
    if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
    if (code >= 0x110000) return code;
    std::array<utf8proc_int32_t, 4> folded{};
    int boundary = 0;
    const utf8proc_ssize_t count = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(code), folded.data(),
                                                           folded.size(), UTF8PROC_CASEFOLD, &boundary);
    if (count == 1) return static_cast<char32_t>(folded[0]);
    // The full folding gives several code points (ß to ss): the simple one is the lower
    // case where there is one of a single code point, except for the dotted capital I, whose
    // lower case (i) the simple folding leaves apart.
    if (count > 1 && code != CapitalDottedI)
        return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(code)));
    return code;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto byteA = static_cast<unsigned char>(a[i]), byteB = static_cast<unsigned char>(b[j]);
        if (byteA < 0x80 && byteB < 0x80) {  // the usual case: ASCII on both sides
            if (FoldCase(byteA) != FoldCase(byteB)) return false;
            ++i, ++j;
            continue;
        }
        const MatchCharacter one = NextMatchCharacter(a, i), other = NextMatchCharacter(b, j);
        if (one.Code != other.Code && FoldCase(one.Code) != FoldCase(other.Code)) return false;
        i += one.Length, j += other.Length;
    }
    return i == a.size() && j == b.size();
}

bool IsCp437Text(std::string_view hostName) {
    for (std::size_t position = 0; position < hostName.size();) {
        const auto lead = static_cast<unsigned char>(hostName[position]);
        if (lead >= 0x20 && lead < 0x7F) {
            ++position;
            continue;
        }
        const auto code = DecodeUtf8(hostName, position);
        if (!code || *code < 0x20 || *code == 0x7F || UnicodeToCp437(*code) < 0) return false;
    }
    return true;
}

std::u32string FoldedCodePoints(std::string_view hostName) {
    std::u32string folded;
    folded.reserve(hostName.size());
    for (std::size_t position = 0; position < hostName.size();) {
        const MatchCharacter character = NextMatchCharacter(hostName, position);
        folded += FoldCase(character.Code);
        position += character.Length;
    }
    return folded;
}

int CompareForSort(std::string_view nameA, std::string_view lineA, std::string_view nameB,
                   std::string_view lineB) {
    const bool cp437A = IsCp437Text(nameA), cp437B = IsCp437Text(nameB);
    if (cp437A != cp437B) return cp437A ? -1 : 1;
    if (!cp437A) {
        if (const int order = FoldedCodePoints(nameA).compare(FoldedCodePoints(nameB)); order != 0)
            return order;
    }
    if (const int order = lineA.compare(lineB); order != 0 || cp437A) return order;
    return nameA.compare(nameB);
}

}  // namespace platform
