// The viewer's lines as host text, counted in columns.
#include "viewer/view_text.hpp"

#include <algorithm>

#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"

namespace {

// The length of raw without a UTF-8 sequence left incomplete at its end.
std::size_t WithoutSplitCharacter(std::string_view raw) {
    std::size_t start = raw.size();
    // At most three continuation bytes precede the lead byte of the last character.
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        const auto byte = static_cast<unsigned char>(raw[start]);
        if ((byte & 0xC0) != 0x80) {
            std::size_t length = 1;
            if ((byte & 0xE0) == 0xC0)
                length = 2;
            else if ((byte & 0xF0) == 0xE0)
                length = 3;
            else if ((byte & 0xF8) == 0xF0)
                length = 4;
            return start + length <= raw.size() ? raw.size() : start;
        }
    }
    return raw.size();
}

}  // namespace

std::string ViewLineText(std::string_view raw, bool wasCut) {
    if (wasCut) {
        const std::string_view whole = raw.substr(0, WithoutSplitCharacter(raw));
        if (platform::IsValidUtf8(whole)) raw = whole;
    }
    if (platform::IsValidUtf8(raw)) return std::string(platform::CutToColumns(raw, ViewLineColumns));
    return platform::Cp437ToUtf8(raw.substr(0, std::min<std::size_t>(raw.size(), ViewLineColumns)));
}
