// Code page 437: the character set of the emulated screen and its mapping to Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point shown for a CP437 byte (glyphs of 0-31 and 127 included).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The CP437 byte for a code point, or -1 when CP437 has no such character.
int UnicodeToCp437(char32_t codePoint);

// Host text (UTF-8 when valid, else taken byte for byte) in CP437 for the screen.
// A character with no CP437 form becomes `unknown`; with controlsToUnknown set, no byte
// of the result is a control (below 32 or 127): control characters and the characters
// whose CP437 form is such a byte (the glyphs of 1 to 31 and 127) become `unknown` too.
std::string Utf8ToCp437(std::string_view text, char unknown = '?', bool controlsToUnknown = false);

// Text typed on the keyboard (CP437) as host text: every byte above 127 as the UTF-8 form
// of its character, the others unchanged. Host names are UTF-8, so a typed "é" names the
// file the list shows as "é".
std::string Cp437ToUtf8(std::string_view text);

// True when text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// A printable ASCII stand-in for a CP437 byte, for terminals without UTF-8.
char Cp437ToAscii(std::uint8_t byte);

// The single-line box characters of the code page, as the frame, the usage screen and the
// dump file draw them.
namespace box {
inline constexpr char Horizontal = '\xC4';
inline constexpr char Vertical = '\xB3';
inline constexpr char TopLeft = '\xDA';
inline constexpr char TopRight = '\xBF';
inline constexpr char BottomLeft = '\xC0';
inline constexpr char BottomRight = '\xD9';
inline constexpr char LeftTee = '\xC3';   // a line joins from the right
inline constexpr char RightTee = '\xB4';  // a line joins from the left
inline constexpr char DownTee = '\xC2';   // a line goes down from a horizontal
inline constexpr char UpTee = '\xC1';     // a line comes up into a horizontal
}  // namespace box

}  // namespace platform
