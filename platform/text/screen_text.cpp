// Host text as screen characters: clusters, their columns and their CP437 stand-ins.
#include "platform/text/screen_text.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"

namespace platform {

namespace {

constexpr std::uint8_t Unknown = '?';

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// Characters that could hide or reorder text, or that no one can see: format
// characters (the bidirectional controls, zero-width characters standing alone, the byte
// order mark), line and paragraph separators, unassigned and private code points, and C1
// controls. A cluster starting with one shows as "?".
bool IsHostile(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        case UTF8PROC_CATEGORY_CC:
            return c >= 0x80;
        default:
            return false;
    }
}

// The cluster in composed form (a decomposed name shows as the composed one).
std::string Composed(std::string_view cluster) {
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(cluster.data()),
                     static_cast<utf8proc_ssize_t>(cluster.size()), &composed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
    if (length < 0) return std::string(cluster);
    return {reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length)};
}

// One cluster of valid UTF-8 as a screen character.
ScreenCharacter CharacterOf(std::string_view cluster, HostControls controls) {
    ScreenCharacter character;
    std::size_t position = 0;
    const char32_t first = *DecodeUtf8(cluster, position);
    if (IsControl(first)) {
        // Controls stand alone in a cluster: CR, LF and the rest break on both sides.
        if (controls == HostControls::AsGlyphs) character.StandIn = static_cast<std::uint8_t>(first);
        return character;
    }
    if (IsHostile(first)) return character;
    const std::string composed = Composed(cluster);
    int columns = 0;
    std::size_t codePoints = 0;
    position = 0;
    char32_t single = 0;
    while (position < composed.size()) {
        const char32_t c = *DecodeUtf8(composed, position);
        single = c;
        ++codePoints;
        if (c == 0xFE0F) columns = 2;  // emoji presentation
        columns = std::max(columns, utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)));
    }
    // A mark with nothing to join (width 0) would land on the cell before it.
    if (columns == 0) return character;
    character.Columns = static_cast<std::uint8_t>(columns >= 2 ? 2 : 1);
    if (codePoints == 1 && character.Columns == 1) {
        const int byte = UnicodeToCp437(single);
        if (byte >= 0) {
            character.StandIn = static_cast<std::uint8_t>(byte);
            if (Cp437ToUnicode(static_cast<std::uint8_t>(byte)) == single) return character;
        }
    }
    character.Cluster = composed;
    return character;
}

// Calls take(character, end of its bytes in text) for each screen character of text.
template <typename Take>
void Split(std::string_view text, HostControls controls, Take take) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = position;
        const std::optional<char32_t> first = DecodeUtf8(text, position);
        if (!first) {
            // Each byte that is not UTF-8 is one "?".
            ++position;
            take(ScreenCharacter{}, position);
            continue;
        }
        utf8proc_int32_t state = 0;
        auto previous = static_cast<utf8proc_int32_t>(*first);
        std::size_t end = position;
        while (end < text.size()) {
            std::size_t next = end;
            const std::optional<char32_t> c = DecodeUtf8(text, next);
            if (!c) break;
            const auto current = static_cast<utf8proc_int32_t>(*c);
            if (utf8proc_grapheme_break_stateful(previous, current, &state)) break;
            previous = current;
            end = next;
        }
        position = end;
        take(CharacterOf(text.substr(start, end - start), controls), end);
    }
}

}  // namespace

std::vector<ScreenCharacter> ScreenCharactersOf(std::string_view text, HostControls controls) {
    std::vector<ScreenCharacter> characters;
    characters.reserve(text.size());
    Split(text, controls, [&](ScreenCharacter&& c, std::size_t) { characters.push_back(std::move(c)); });
    return characters;
}

int ScreenColumnsOf(std::string_view text, HostControls controls) {
    int columns = 0;
    Split(text, controls, [&](const ScreenCharacter& c, std::size_t) { columns += c.Columns; });
    return columns;
}

std::string_view CutToColumns(std::string_view text, int columns, HostControls controls) {
    int used = 0;
    std::size_t cut = 0;
    bool full = false;
    Split(text, controls, [&](const ScreenCharacter& c, std::size_t end) {
        if (full || used + c.Columns > columns) {
            full = true;
            return;
        }
        used += c.Columns;
        cut = end;
    });
    return text.substr(0, cut);
}

std::string ScreenStandIns(std::string_view text, HostControls controls) {
    std::string bytes;
    bytes.reserve(text.size());
    Split(text, controls, [&](const ScreenCharacter& c, std::size_t) {
        bytes.append(c.Columns, static_cast<char>(c.StandIn));
    });
    return bytes;
}

}  // namespace platform
