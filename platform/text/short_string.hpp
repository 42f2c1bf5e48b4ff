// Length-prefixed byte strings with a fixed maximum, as the records on the heap hold them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A string of at most Max bytes stored inline (a length byte, then the bytes).
// Storing a longer value keeps its first Max bytes, without a message.
template <std::size_t Max>
struct ShortString {
    static_assert(Max >= 1 && Max <= 255, "a short string holds 1 to 255 bytes");

    std::uint8_t Length = 0;
    char Chars[Max] = {};

    ShortString() = default;
    ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

    void Assign(std::string_view text) {
        Length = static_cast<std::uint8_t>(std::min(text.size(), Max));
        std::copy_n(text.data(), Length, Chars);
    }
    ShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    [[nodiscard]] std::string_view View() const { return {Chars, Length}; }
    operator std::string_view() const { return View(); }  // NOLINT: implicit on purpose
    [[nodiscard]] std::string Str() const { return std::string(View()); }
    [[nodiscard]] bool Empty() const { return Length == 0; }
    static constexpr std::size_t Capacity() { return Max; }
};

// Keeps the first max bytes of text: the rule for storing into a string of declared maximum.
inline std::string CutTo(std::string_view text, std::size_t max) {
    return std::string(text.substr(0, std::min(text.size(), max)));
}

}  // namespace platform
