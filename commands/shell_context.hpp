// Following a command template the way a POSIX shell reads it, one character at a time,
// so that a "~" can be told where it stands (which quotes, how deep in backquotes) and a
// template that could read a value as code can be refused as a whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class FrameKind {
    Command,        // plain shell text: the top, $( ), ( ) and the body of ` `
    SingleQuoted,   // '...'
    AnsiQuoted,     // $'...' (plain single quotes to a shell that does not know the form)
    DoubleQuoted,   // "..."
    Brace,          // ${...}
    HereDoc,        // the body of a here-document whose delimiter is not quoted
    QuotedHereDoc,  // the body of one whose delimiter is quoted: no reference can stand in it
};

struct QuoteFrame {
    FrameKind Kind = FrameKind::Command;
    bool ClosesWithParen = false;  // Command: opened by "(" or "$(", ended by ")"
    bool InDoubleQuotes = false;   // Brace: the ${ stood inside "..."
    bool BraceWord = false;        // Brace: past the name and operator, in the word
    bool PatternWord = false;      // Brace: the word after # % / ^ , is a pattern
    bool WordEmpty = true;         // Command, Brace: the current word has no text yet
    bool Started = false;          // Command: a character of the word, a quote included, was read
    std::string Word;              // Command: the current word's characters, quotes left out
    bool DupTarget = false;        // Command: the word being read follows >& or <&
    int Less = 0;                  // Command: "<" just read in a row (two start a here-document)
};

// What the character just before the current one was, on its level.
struct PreviousChar {
    bool Backslash = false;  // an escaping backslash (plain text, "...", a here-document)
    std::size_t BackslashAt = 0;
    bool Dollar = false;  // a "$" whose meaning the next character decides
    std::size_t DollarAt = 0;
    bool EqualsAtWordStart = false;  // "=" opening a word (zsh expands =word)
    std::size_t EqualsAt = 0;
    bool InParameter = false;       // within $name, $1 or $#: a "[" would subscript it (zsh)
    bool SpecialParameter = false;  // right after $# $$ $? ...: zsh reads on into a "$" or a quote
    bool OpenedParen = false;       // "(" or "$(": a second "(" makes it arithmetic
    bool ClosedBrace = false;       // the "}" that ended a ${...}
    bool Redirect = false;          // an unquoted ">" or "<"
};

// A here-document announced on the current line, read after its line break.
struct PendingHereDoc {
    std::string Delimiter;
    bool Quoted = false;
    bool StripTabs = false;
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

struct QuoteState {
    std::vector<QuoteLevel> Levels;
    // Set for the whole template where a value could be read as code (arithmetic, a
    // subscript, a declaration, the target of >&), where no reference can stand, or
    // where the shells read the template differently: no "~" of it is written at all.
    bool Refused = false;
    // The here-document delimiter being read (Reading), then the bodies to come.
    bool ReadingDelimiter = false;
    bool DelimiterQuote = false;  // inside '...' or "..." of the delimiter word
    char DelimiterQuoteChar = 0;
    bool DelimiterEscape = false;
    PendingHereDoc Delimiter;
    std::vector<PendingHereDoc> HereDocs;
    std::string HereLine;  // the body line read so far
};

void StartQuoting(QuoteState& state);
// Reads one character of the template; outputAt is where its first byte stands in the
// line being built. A "~" passes through the backquote levels and changes nothing on the
// innermost level, whose PreviousChar then still describes what the mark follows.
void ReadTemplateChar(QuoteState& state, char c, std::size_t outputAt);
// After the whole template: refuses one left open (a quote, a substitution).
void EndTemplate(QuoteState& state);
// After a reference was put in for a mark: it is text of the word; with the blank after
// it (in plain text) a new word starts.
void NoteMarkWritten(QuoteState& state, bool blankFollows);

// The frame the innermost level reads in, and the one it stands in (nothing for a level's
// own Command frame).
const QuoteFrame& CurrentFrame(const QuoteState& state);
const QuoteFrame* EnclosingFrame(const QuoteState& state);
// Whether the text before the mark leaves its word empty.
bool MarkBeginsWord(const QuoteState& state);
// Whether the mark stands in the word after >& or <&, or in the name part of a ${...}.
bool MarkInRefusedWord(const QuoteState& state);
