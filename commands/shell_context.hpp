// Following a command template the way a POSIX shell reads it, one character at a time,
// so that a "~" can be told where it stands: which quotes, which substitution, which word.
#pragma once

#include <cstddef>
#include <vector>

enum class FrameKind {
    Command,       // plain shell text: the top, $( ), ( ) and the body of ` `
    SingleQuoted,  // '...'
    AnsiQuoted,    // $'...' (plain single quotes to a shell that does not know the form)
    DoubleQuoted,  // "..."
    Brace,         // ${...}
    Arithmetic,    // $(( )) and (( )): no quoting makes a word literal there
    Subscript,     // $[ ] and name[ ]: arithmetic again
};

// How far a ${...} has been read.
enum class BracePhase { Name, AfterName, Colon, Word, Opaque };

struct QuoteFrame {
    FrameKind Kind = FrameKind::Command;
    bool ClosesWithParen = false;  // Command: opened by "(" and ended by ")"
    bool InDoubleQuotes = false;   // Brace: the ${ stood inside "..."
    BracePhase Phase = BracePhase::Name;
    bool NameStarted = false;  // Brace: a parameter name or its # / ! prefix was read
    bool PatternWord = false;  // Brace: the word after # % / ^ , is a pattern
    int Depth = 0;             // Arithmetic, Subscript: open parentheses or brackets
    bool HalfClosed = false;   // Arithmetic: one ")" of the closing "))" was read
    bool AtWordStart = true;   // Command: the last character ended a word
    bool WordEmpty = true;     // Command, Brace: the current word has no text yet
};

// What the character just before the current one was, on its level.
struct PreviousChar {
    bool Backslash = false;  // an unquoted (or double-quoted) escaping backslash
    std::size_t BackslashAt = 0;
    bool Dollar = false;  // a "$" whose meaning the next character decides
    std::size_t DollarAt = 0;
    bool EqualsAtWordStart = false;  // "=" opening a word (zsh expands =word)
    std::size_t EqualsAt = 0;
    bool InParameterName = false;  // within $name, $1 or after $# ...: a letter would extend it
    bool NameChar = false;         // a letter, digit or "_" of plain text
    bool OpenedParen = false;      // "(" or "$(" that a second "(" would make arithmetic
    bool ClosedBrace = false;      // the "}" that ended a ${...}
};

// One level of backquote nesting: the top level, or the body of a ` ` inside the level
// before it. A body is read after its backslashes before \ ` $ (and " when the backquotes
// stand inside "...") are taken away.
struct QuoteLevel {
    std::vector<QuoteFrame> Frames;  // Frames[0] is the level's own Command frame
    bool InDoubleQuotes = false;     // the backquotes that opened this level stand in "..."
    bool DecodeBackslash = false;    // the body's pending backslash, before decoding
    std::size_t DecodeBackslashAt = 0;
    bool Comment = false;  // after an unquoted "#" that began a word, up to a line break
    PreviousChar Previous;
};

// The whole reading: the levels, and whether shells may disagree from here on.
struct QuoteState {
    std::vector<QuoteLevel> Levels;
    // Set where shells part ways about the quoting (\' inside $'...', which one shell
    // ends and another does not; a ' in the pattern of "${x#...}"): every "~" after it
    // is refused.
    bool Diverged = false;
};

void StartQuoting(QuoteState& state);
// Reads one character of the command text; outputAt is where its first byte stands in the
// line being built (which is where fixes to the user's own text are made). A "~" passes
// through the backquote levels like any character and changes nothing on the innermost
// level, whose PreviousChar then still describes what the mark follows.
void ReadTemplateChar(QuoteState& state, char c, std::size_t outputAt);
// After text for a mark was put in: the mark left plain text in its word; with the blank
// of the name text after it (in plain shell text) a new word starts.
void NoteMarkWritten(QuoteState& state, bool blankFollows);

// The frame the innermost level reads in, and the word frame (Command or Brace) whose
// word that frame's text belongs to.
QuoteFrame& CurrentFrame(QuoteState& state);
QuoteFrame& CurrentWordFrame(QuoteState& state);
// The frame the current one stands in, nothing for a level's own Command frame.
const QuoteFrame* EnclosingFrame(QuoteState& state);
// True when a ${...} is open on the innermost level.
bool InsideBrace(QuoteState& state);
// True when the innermost position lies inside arithmetic, a subscript or a part of
// ${...} that is no word (the name, a substring offset), on any level.
bool InsideArithmetic(const QuoteState& state);
