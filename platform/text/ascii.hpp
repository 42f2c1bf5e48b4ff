// ASCII case: the one upper-casing rule of the program. Only a to z change; every other
// byte (CP437 letters above 127 included) stays as it is, as in DOS's own name rules.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr int AsciiUpper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }
constexpr char AsciiUpper(char c) { return static_cast<char>(AsciiUpper(static_cast<int>(c))); }

inline std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = AsciiUpper(c);
    return upper;
}

}  // namespace platform
