// Host text (file names, folders, file lines, typed text) as the screen shows it, as the
// pattern matcher reads it, and in its case-folded form. The Unicode facts (widths,
// clusters, composition, case) come from utf8proc; nothing here keeps a table of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One character as the screen shows it: a grapheme cluster of valid UTF-8 in NFC (a base
// with its combining marks, a decomposed name composed), one or two columns wide; or the
// stand-in "?", one column wide, for a piece that could hide or reorder text or is not
// UTF-8 at all: a bidirectional control, a zero-width or other format character not inside
// a cluster, an unassigned code point, a control character, a line or paragraph separator,
// a mark or a Hangul vowel or final jamo with nothing to join, a letter that draws
// nothing (a Hangul filler, a default-ignorable code point), or a byte that is not UTF-8
// (each such byte on its own).
struct TextCharacter {
    std::string Text;        // the cluster's UTF-8 in NFC, or "?"
    int Columns = 1;         // 1 or 2
    bool StandIn = false;    // Text is "?" standing for what the source holds
    std::size_t Offset = 0;  // where the piece starts in the source text
    std::size_t Length = 0;  // its bytes in the source text (at least 1)
    bool operator==(const TextCharacter&) const = default;
};

// The stand-in's text.
inline constexpr std::string_view HostStandIn = "?";

// The character that starts at position (before the end of text), as the screen shows it.
// Advances position past the piece it covers.
TextCharacter NextHostCharacter(std::string_view text, std::size_t& position);

// The whole text as the screen's characters, in order.
std::vector<TextCharacter> SplitHostText(std::string_view text);

// The columns the text takes on the screen.
int ColumnsOf(std::string_view text);

// The bytes of the longest start of text whose characters fit in columns: a character
// that would pass the last column is left out whole.
std::size_t BytesFittingColumns(std::string_view text, int columns);
// That start of text itself.
inline std::string_view CutToColumns(std::string_view text, int columns) {
    return text.substr(0, BytesFittingColumns(text, columns));
}

// The text as the host spells it, with "?" for each piece the screen shows as the
// stand-in: the same characters and columns as on the screen, for text written to a file
// (no control, no byte that is not UTF-8, nothing that hides or reorders text).
std::string WithStandIns(std::string_view text);

// WithStandIns of text cut to columns (a wide character that would pass the last column
// left out) and filled out with blanks to exactly columns columns.
std::string FitToColumns(std::string_view text, int columns);

// The bytes of the longest start of text of at most maxBytes bytes that ends between two
// characters: a cluster or a UTF-8 sequence is never cut.
std::size_t BytesOfWholeCharacters(std::string_view text, std::size_t maxBytes);

// The bytes of the first count characters of text (all of it when it has fewer).
std::size_t BytesOfCharacters(std::string_view text, std::size_t count);

// Where the character before position (greater than 0) starts: the start of the screen
// character that ends at or covers position - 1. For moving left by one character.
std::size_t PreviousHostCharacter(std::string_view text, std::size_t position);

// True when every byte is printable ASCII (32 to 126): such text is one column a byte.
bool IsPrintableAscii(std::string_view text);

// True for a code point a key may give as text: not a control, surrogate, private-use or
// unassigned one.
bool IsTypeableCodePoint(char32_t code);

// One character for the pattern matcher: one UTF-8 sequence, or a byte that is not UTF-8.
// A byte that is not UTF-8 has a code of its own above the Unicode range, so it equals only
// itself.
struct MatchCharacter {
    char32_t Code = 0;
    std::uint8_t Length = 1;  // bytes in the source
};
inline constexpr char32_t InvalidByteBase = 0x110000;
inline constexpr char32_t InvalidByteCode(std::uint8_t byte) { return InvalidByteBase + byte; }

// The matcher's character at position (before the end of text).
MatchCharacter NextMatchCharacter(std::string_view text, std::size_t position);

// Unicode simple case folding (one code point for one): "A" and "a", "Ü" and "ü", "П" and
// "п", "Σ", "σ" and "ς" fold alike; "ß" stays "ß", and the Turkish dotless "ı" and dotted
// "İ" fold only to themselves. A code above the Unicode range comes back unchanged.
char32_t FoldCase(char32_t code);

// True when the two texts are the same characters after simple case folding: the test of
// a typed name against the host's names. A byte that is not UTF-8 equals only itself.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// ---- the sort by name ----------------------------------------------------------

// True when every character of the name has a CP437 form that the display line spells
// exactly: valid UTF-8 without control characters, each code point one of CP437's.
bool IsCp437Text(std::string_view hostName);

// The name's matcher characters (code points; a byte that is not UTF-8 as its own code),
// each after simple case folding: the key of a name beyond CP437.
std::u32string FoldedCodePoints(std::string_view hostName);

// The sort's order of two found files, given each one's host name and display line
// (CP437, as the list shows it): negative when a goes first, positive when b does, 0 when
// the sort holds them equal. Two names of CP437 text go by their lines, byte by byte, as
// always. A name beyond CP437 goes after every name of CP437 text; two such names go by
// their folded code points, then by their lines, then by their bytes, so that their order
// is the same from run to run whatever order the walk found them in.
int CompareForSort(std::string_view nameA, std::string_view lineA, std::string_view nameB,
                   std::string_view lineB);

}  // namespace platform
