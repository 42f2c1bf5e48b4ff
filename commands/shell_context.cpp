// Reading a command template as the POSIX shells do, to know which quotes each "~" stands
// in. The reading need not be exact: a misjudged place costs at most a wrong argument,
// since the name itself never enters the line. What it must find are the places where a
// value is read as code; where it cannot be sure, the template is refused.
#include "commands/shell_context.hpp"

#include <string_view>

namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
bool IsWordBreak(char c) { return IsOneOf(c, " \t\n;&|<>()"); }

// Commands that read their arguments, or the values of the variables they set, as
// arithmetic: with one in the template the name could reach arithmetic through $1 or a
// variable, so the template is refused, as for $(( )) and a subscript anywhere.
bool ReadsArithmetic(const std::string& word) {
    for (std::string_view w : {"let", "declare", "typeset", "local", "integer", "float", "readonly", "export",
                               "nameref", "[[", "(("})
        if (word == w) return true;
    return false;
}

bool IsName(const std::string& word) {
    if (word.empty() || !IsNameStart(word[0])) return false;
    for (char c : word)
        if (!IsNameChar(c)) return false;
    return true;
}

QuoteFrame MakeFrame(FrameKind kind) {
    QuoteFrame frame;
    frame.Kind = kind;
    return frame;
}

QuoteLevel& Innermost(QuoteState& state) { return state.Levels.back(); }

QuoteFrame& WordFrameOf(QuoteLevel& level) {
    for (auto it = level.Frames.rbegin(); it != level.Frames.rend(); ++it)
        if (it->Kind == FrameKind::Command || it->Kind == FrameKind::Brace) return *it;
    return level.Frames.front();
}

// A character that belongs to the current word.
void AddWordText(QuoteLevel& level, char c) {
    QuoteFrame& word = WordFrameOf(level);
    word.WordEmpty = false;
    word.Started = true;
    if (word.Kind == FrameKind::Command && word.Word.size() < 16) word.Word += c;
}

void Push(QuoteLevel& level, FrameKind kind) { level.Frames.push_back(MakeFrame(kind)); }

void Pop(QuoteLevel& level) {
    if (level.Frames.size() > 1) level.Frames.pop_back();
}

void EndWord(QuoteState& state, QuoteFrame& frame) {
    if (ReadsArithmetic(frame.Word)) state.Refused = true;
    if (frame.Word == "case" && frame.ClosesWithParen) state.Refused = true;  // its ")" would end the $(
    if (!frame.WordEmpty) frame.DupTarget = false;
    frame.Word.clear();
    frame.WordEmpty = true;
    frame.Started = false;
}

void OpenBackquotes(QuoteState& state, bool inDoubleQuotes) {
    AddWordText(Innermost(state), '`');
    QuoteLevel level;
    level.Frames.push_back(MakeFrame(FrameKind::Command));
    level.InDoubleQuotes = inDoubleQuotes;
    state.Levels.push_back(level);
}

void NoteDollar(QuoteLevel& level, std::size_t at) {
    level.Previous.Dollar = true;
    level.Previous.DollarAt = at;
}

void NoteBackslash(QuoteLevel& level, std::size_t at) {
    level.Previous.Backslash = true;
    level.Previous.BackslashAt = at;
}

// The character after a "$"; false when the "$" stays a plain "$".
bool ReadAfterDollar(QuoteState& state, QuoteLevel& level, char c, bool quoted) {
    QuoteFrame& word = WordFrameOf(level);
    if (c == '(') {
        AddWordText(level, c);
        QuoteFrame body = MakeFrame(FrameKind::Command);
        body.ClosesWithParen = true;
        level.Frames.push_back(body);
        level.Previous.OpenedParen = true;
        return true;
    }
    if (c == '{') {
        QuoteFrame brace = MakeFrame(FrameKind::Brace);
        brace.InDoubleQuotes = quoted;
        brace.WordEmpty = word.WordEmpty;
        AddWordText(level, c);
        level.Frames.push_back(brace);
        return true;
    }
    if (c == '[') state.Refused = true;  // $[ ] is arithmetic
    if ((c == '\'' || c == '"') && !quoted) {
        word.Started = true;
        Push(level, c == '\'' ? FrameKind::AnsiQuoted : FrameKind::DoubleQuoted);
        return true;
    }
    if (IsNameChar(c) || IsOneOf(c, "@*#?-$!")) {
        AddWordText(level, c);
        level.Previous.InParameter = true;
        level.Previous.SpecialParameter = !IsNameChar(c);
        return true;
    }
    return false;
}

// What plain text, "..." and a ${...} word share: escapes, $, backquotes, subscripts.
// Returns true when the character was taken.
bool ReadExpansions(QuoteState& state, QuoteLevel& level, const PreviousChar& previous, char c,
                    std::size_t at, bool quoted) {
    if (previous.Backslash) {
        if (c != '\n') AddWordText(level, c);
        return true;
    }
    // zsh reads on from $$ or $# into $'...', "..." or a "$": $#$x is a length there.
    if (previous.SpecialParameter && (c == '$' || (!quoted && (c == '\'' || c == '"')))) state.Refused = true;
    if (previous.Dollar && ReadAfterDollar(state, level, c, quoted)) return true;
    if (previous.InParameter && !previous.SpecialParameter && IsNameChar(c)) {
        AddWordText(level, c);
        level.Previous.InParameter = true;
        return true;
    }
    if (c == '[' && (previous.InParameter || previous.ClosedBrace)) state.Refused = true;  // zsh's $x[ ]
    if (c == '\\') {
        NoteBackslash(level, at);
    } else if (c == '$') {
        NoteDollar(level, at);
    } else if (c == '`') {
        OpenBackquotes(state, quoted);
    } else {
        return false;
    }
    return true;
}

void StartHereDoc(QuoteState& state, char c) {
    state.ReadingDelimiter = true;
    state.Delimiter = PendingHereDoc{};
    state.Delimiter.StripTabs = c == '-';
    // A here-document inside a substitution or backquotes ends where the shells disagree.
    if (state.Levels.size() > 1 || Innermost(state).Frames.size() > 1) state.Refused = true;
}

// The delimiter word after << : its quotes are taken off, a quote or backslash anywhere
// quotes the whole body. An expansion in it is read differently by different shells.
void ReadDelimiter(QuoteState& state, char c) {
    PendingHereDoc& d = state.Delimiter;
    if (state.DelimiterEscape) {
        state.DelimiterEscape = false;
        d.Delimiter += c;
    } else if (state.DelimiterQuote) {
        if (c == state.DelimiterQuoteChar)
            state.DelimiterQuote = false;
        else
            d.Delimiter += c;
    } else if (c == '\'' || c == '"') {
        d.Quoted = state.DelimiterQuote = true;
        state.DelimiterQuoteChar = c;
    } else if (c == '\\') {
        d.Quoted = state.DelimiterEscape = true;
    } else if ((c == ' ' || c == '\t') && d.Delimiter.empty() && !d.Quoted) {
        // blanks before the word
    } else if (IsWordBreak(c)) {
        state.ReadingDelimiter = false;
        if (d.Delimiter.empty() && !d.Quoted) state.Refused = true;
        state.HereDocs.push_back(d);
        return;
    } else {
        d.Delimiter += c;
    }
    if (c == '$' || c == '`' || c == '~') state.Refused = true;
}

void OpenNextHereDoc(QuoteState& state) {
    if (state.HereDocs.empty()) return;
    Push(Innermost(state), state.HereDocs.front().Quoted ? FrameKind::QuotedHereDoc : FrameKind::HereDoc);
    state.HereLine.clear();
}

void ReadCommand(QuoteState& state, QuoteLevel& level, QuoteFrame& frame, const PreviousChar& previous,
                 char c, std::size_t at) {
    const int less = frame.Less;
    frame.Less = 0;
    if (less == 2 && !previous.Backslash && c != '<') {
        StartHereDoc(state, c);
        if (c != '-') ReadDelimiter(state, c);
        return;
    }
    if (previous.OpenedParen && c == '(') state.Refused = true;  // (( )) and $(( ))
    if (ReadExpansions(state, level, previous, c, at, false)) return;
    if (c == '[' && IsName(frame.Word)) state.Refused = true;  // a[...]=value
    const bool wordStart = !frame.Started;
    switch (c) {
        case '\'':
        case '"':
            frame.Started = true;
            Push(level, c == '\'' ? FrameKind::SingleQuoted : FrameKind::DoubleQuoted);
            return;
        case '(': {
            EndWord(state, frame);
            QuoteFrame body = MakeFrame(FrameKind::Command);
            body.ClosesWithParen = true;
            level.Frames.push_back(body);
            level.Previous.OpenedParen = true;
            return;
        }
        case ')':
            EndWord(state, frame);
            if (frame.ClosesWithParen) {
                Pop(level);
                AddWordText(level, c);
            }
            return;
        case '#':
            if (!wordStart) break;
            if (previous.OpenedParen) state.Refused = true;  // zsh: no comment after "(" in a word
            level.Comment = true;
            return;
        case '=':
            if (!wordStart) break;
            level.Previous.EqualsAtWordStart = true;
            level.Previous.EqualsAt = at;
            break;
        case '&':
            if (previous.Redirect) frame.DupTarget = true;
            break;
        case '<':
            frame.Less = less + 1;
            break;
        case '\n':
            EndWord(state, frame);
            if (&frame == &level.Frames.front() && state.Levels.size() == 1) OpenNextHereDoc(state);
            return;
        default:
            break;
    }
    if (IsWordBreak(c)) {
        EndWord(state, frame);
        level.Previous.Redirect = c == '>' || c == '<';
        return;
    }
    AddWordText(level, c);
}

void ReadDoubleQuoted(QuoteState& state, QuoteLevel& level, const PreviousChar& previous, char c,
                      std::size_t at) {
    if (ReadExpansions(state, level, previous, c, at, true)) return;
    if (c == '"')
        Pop(level);
    else
        AddWordText(level, c);
}

// A body line of a here-document; the line that is the delimiter ends it.
void ReadHereDoc(QuoteState& state, QuoteLevel& level, const PreviousChar& previous, char c, std::size_t at) {
    const bool quoted = level.Frames.back().Kind == FrameKind::QuotedHereDoc;
    if (c != '\n') {
        if (!(state.HereLine.empty() && c == '\t' && state.HereDocs.front().StripTabs)) state.HereLine += c;
        if (!quoted) ReadExpansions(state, level, previous, c, at, true);
        return;
    }
    const bool ends = state.HereLine == state.HereDocs.front().Delimiter;
    state.HereLine.clear();
    if (!ends) return;
    Pop(level);
    state.HereDocs.erase(state.HereDocs.begin());
    OpenNextHereDoc(state);
}

void ReadAnsiQuoted(QuoteState& state, QuoteLevel& level, const PreviousChar& previous, char c) {
    if (previous.Backslash) {
        // bash, zsh, mksh, ksh93 and ash read on; dash and posh, for which this is '...', end here.
        if (c == '\'') state.Refused = true;
    } else if (c == '\\') {
        level.Previous.Backslash = true;
    } else if (c == '\'') {
        Pop(level);
        return;
    }
    AddWordText(level, c);
}

void ReadBrace(QuoteState& state, QuoteLevel& level, QuoteFrame& frame, const PreviousChar& previous, char c,
               std::size_t at) {
    if (frame.BraceWord) {
        if (ReadExpansions(state, level, previous, c, at, frame.InDoubleQuotes)) return;
        if (c == '}') {
            Pop(level);
            level.Previous.ClosedBrace = true;
        } else if (c == '"' || (c == '\'' && !frame.InDoubleQuotes)) {
            Push(level, c == '"' ? FrameKind::DoubleQuoted : FrameKind::SingleQuoted);
        } else {
            // In "${x#'...'}" bash takes ' for a quote, the others for a character.
            if (c == '\'' && frame.PatternWord) state.Refused = true;
            frame.WordEmpty = false;
        }
        return;
    }
    // The name and the operator. Flags, indirection, offsets, subscripts and
    // transformations read a value as code or as a name; only a plain name or
    // special parameter followed by a word operator is taken.
    if (c == '}') {
        Pop(level);
        level.Previous.ClosedBrace = true;
    } else if (!frame.Word.empty() && frame.Word.back() == ':') {
        if (!IsOneOf(c, "-=?+")) state.Refused = true;
        frame.BraceWord = true;
    } else if (IsNameChar(c) || (frame.Word.empty() && IsOneOf(c, "@*#?-$0"))) {
        frame.Word += c;
    } else if (!frame.Word.empty() && c == ':') {
        frame.Word += c;
    } else if (!frame.Word.empty() && IsOneOf(c, "-=?+#%/^,")) {
        frame.BraceWord = true;
        frame.PatternWord = !IsOneOf(c, "-=?+");
    } else {
        state.Refused = true;
        frame.BraceWord = true;
    }
}

// One character of the innermost level, already decoded from its backquotes.
void ReadOnLevel(QuoteState& state, char c, std::size_t at) {
    QuoteLevel& level = Innermost(state);
    if (state.ReadingDelimiter) {
        ReadDelimiter(state, c);
        if (state.ReadingDelimiter) return;
    }
    if (level.Comment) {
        if (c != '\n') return;
        level.Comment = false;
    }
    if (c == '~') return;  // the mark: left to the caller, with what it follows kept

    const PreviousChar previous = level.Previous;
    level.Previous = PreviousChar{};
    QuoteFrame& frame = level.Frames.back();
    switch (frame.Kind) {
        case FrameKind::Command:
            ReadCommand(state, level, frame, previous, c, at);
            return;
        case FrameKind::SingleQuoted:
            if (c == '\'')
                Pop(level);
            else
                AddWordText(level, c);
            return;
        case FrameKind::AnsiQuoted:
            ReadAnsiQuoted(state, level, previous, c);
            return;
        case FrameKind::DoubleQuoted:
            ReadDoubleQuoted(state, level, previous, c, at);
            return;
        case FrameKind::Brace:
            ReadBrace(state, level, frame, previous, c, at);
            return;
        case FrameKind::HereDoc:
        case FrameKind::QuotedHereDoc:
            ReadHereDoc(state, level, previous, c, at);
            return;
    }
}

// The entrance of level k: c belongs to the text of level k - 1, inside the backquotes
// that opened level k. Takes away the backslashes the backquotes remove.
void Enter(QuoteState& state, std::size_t k, char c, std::size_t at);

void Deliver(QuoteState& state, std::size_t k, char c, std::size_t at) {
    if (k + 1 < state.Levels.size())
        Enter(state, k + 1, c, at);
    else
        ReadOnLevel(state, c, at);
}

void Enter(QuoteState& state, std::size_t k, char c, std::size_t at) {
    QuoteLevel& level = state.Levels[k];
    if (level.DecodeBackslash) {
        level.DecodeBackslash = false;
        const std::size_t backslashAt = level.DecodeBackslashAt;
        if (c == '\\' || c == '`' || c == '$' || (c == '"' && level.InDoubleQuotes)) {
            Deliver(state, k, c, backslashAt);
        } else {
            Deliver(state, k, '\\', backslashAt);
            Deliver(state, k, c, at);
        }
    } else if (c == '\\') {
        level.DecodeBackslash = true;
        level.DecodeBackslashAt = at;
    } else if (c == '`') {
        // The closing backquote ends this level and every one inside it; a body left
        // inside quotes or a substitution is one the shells end differently.
        for (std::size_t j = k; j < state.Levels.size(); ++j)
            if (state.Levels[j].Frames.size() > 1) state.Refused = true;
        state.Levels.resize(k);
    } else {
        Deliver(state, k, c, at);
    }
}

}  // namespace

void StartQuoting(QuoteState& state) {
    state = QuoteState{};
    QuoteLevel top;
    top.Frames.push_back(MakeFrame(FrameKind::Command));
    state.Levels.push_back(top);
}

void ReadTemplateChar(QuoteState& state, char c, std::size_t outputAt) { Deliver(state, 0, c, outputAt); }

void EndTemplate(QuoteState& state) {
    ReadTemplateChar(state, '\n', 0);
    const QuoteLevel& top = state.Levels.front();
    const bool openHereDoc = top.Frames.size() == 2 && top.Frames.back().Kind == FrameKind::HereDoc;
    if (state.Levels.size() > 1 || (top.Frames.size() > 1 && !openHereDoc) || state.ReadingDelimiter)
        state.Refused = true;
}

void NoteMarkWritten(QuoteState& state, bool blankFollows) {
    QuoteLevel& level = Innermost(state);
    level.Previous = PreviousChar{};
    if (blankFollows) {
        EndWord(state, WordFrameOf(level));
    } else {
        AddWordText(level, '~');
    }
}

const QuoteFrame& CurrentFrame(const QuoteState& state) { return state.Levels.back().Frames.back(); }

const QuoteFrame* EnclosingFrame(const QuoteState& state) {
    const std::vector<QuoteFrame>& frames = state.Levels.back().Frames;
    return frames.size() > 1 ? &frames[frames.size() - 2] : nullptr;
}

bool MarkBeginsWord(const QuoteState& state) {
    const std::vector<QuoteFrame>& frames = state.Levels.back().Frames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->Kind == FrameKind::Command || it->Kind == FrameKind::Brace) return it->WordEmpty;
    return false;
}

bool MarkInRefusedWord(const QuoteState& state) {
    for (const QuoteLevel& level : state.Levels)
        for (const QuoteFrame& frame : level.Frames)
            if (frame.DupTarget || (frame.Kind == FrameKind::Brace && !frame.BraceWord)) return true;
    return false;
}
