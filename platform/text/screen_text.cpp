// Host text as screen characters: clusters, their columns and their CP437 stand-ins.
#include "platform/text/screen_text.hpp"

#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/utf8.hpp"

namespace platform {

namespace {

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The text layer's character with the byte its cells hold: a character CP437 has is that
// byte alone (the screen then reads exactly as before); any other keeps its cluster.
ScreenCharacter CharacterOf(const TextCharacter& text) {
    ScreenCharacter character;
    character.Columns = static_cast<std::uint8_t>(text.Columns >= 2 ? 2 : 1);
    if (text.StandIn) return character;
    std::size_t position = 0;
    const std::optional<char32_t> first = DecodeUtf8(text.Text, position);
    if (first && position == text.Text.size() && character.Columns == 1) {
        const int byte = UnicodeToCp437(*first);
        if (byte >= 0) {
            character.StandIn = static_cast<std::uint8_t>(byte);
            if (Cp437ToUnicode(static_cast<std::uint8_t>(byte)) == *first) return character;
        }
    }
    character.Cluster = text.Text;
    return character;
}

// Calls take(character, end of its bytes in text) for each screen character of text.
template <typename Take>
void Split(std::string_view text, HostControls controls, Take take) {
    std::size_t position = 0;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (controls == HostControls::AsGlyphs && IsControlByte(byte)) {
            // A control stands alone in its cluster; here it shows as its CP437 glyph.
            ScreenCharacter character;
            character.StandIn = byte;
            take(std::move(character), ++position);
            continue;
        }
        ScreenCharacter character = CharacterOf(NextHostCharacter(text, position));
        take(std::move(character), position);
    }
}

}  // namespace

std::vector<ScreenCharacter> ScreenCharactersOf(std::string_view text, HostControls controls) {
    std::vector<ScreenCharacter> characters;
    characters.reserve(text.size());
    Split(text, controls, [&](ScreenCharacter&& c, std::size_t) { characters.push_back(std::move(c)); });
    return characters;
}

std::string ScreenStandIns(std::string_view text, HostControls controls) {
    if (IsPrintableAscii(text)) return std::string(text);
    std::string bytes;
    bytes.reserve(text.size());
    Split(text, controls, [&](const ScreenCharacter& c, std::size_t) {
        bytes.append(c.Columns, static_cast<char>(c.StandIn));
    });
    return bytes;
}

}  // namespace platform
