// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/cp437.hpp"
namespace platform {
char32_t Cp437ToUnicode(std::uint8_t byte) { return byte; }
int UnicodeToCp437(char32_t c) { return c < 128 ? static_cast<int>(c) : -1; }
std::string Utf8ToCp437(std::string_view text, char, bool) { return std::string(text); }
bool IsValidUtf8(std::string_view) { return true; }
char Cp437ToAscii(std::uint8_t byte) { return static_cast<char>(byte); }
}
