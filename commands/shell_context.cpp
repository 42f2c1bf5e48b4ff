// Reading a command template as the shells do, to know where each "~" stands. The
// rules kept are the ones sh, dash, bash, zsh, mksh and busybox ash share; where they
// part ways, the reading says so and the marks after it are refused.
#include "commands/shell_context.hpp"

#include <string_view>

namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Characters that end a word in plain shell text.
bool IsWordBreak(char c) { return IsOneOf(c, " \t\n;&|<>()"); }

// Single-character parameters: $? $# $@ ... (zsh reads $#name as a length, so a name
// right after them is still part of the expansion).
constexpr std::string_view SpecialParameters = "@*#?-$!";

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

// Text that belongs to the value of the current word.
void AddWordText(QuoteLevel& level) {
    QuoteFrame& word = WordFrameOf(level);
    word.WordEmpty = false;
    word.AtWordStart = false;
}

void Push(QuoteLevel& level, QuoteFrame frame) { level.Frames.push_back(frame); }

void Pop(QuoteLevel& level) {
    if (level.Frames.size() > 1) level.Frames.pop_back();
}

void OpenBackquotes(QuoteState& state, bool inDoubleQuotes) {
    AddWordText(Innermost(state));
    QuoteLevel level;
    level.Frames.push_back(MakeFrame(FrameKind::Command));
    level.InDoubleQuotes = inDoubleQuotes;
    state.Levels.push_back(level);
}

bool FrameInDoubleQuotes(const QuoteFrame& frame) {
    return frame.Kind == FrameKind::DoubleQuoted || (frame.Kind == FrameKind::Brace && frame.InDoubleQuotes);
}

// The character after a "$". Returns false when the "$" stays a plain "$" and the
// character is read on its own.
bool ReadAfterDollar(QuoteLevel& level, char c) {
    QuoteFrame& frame = level.Frames.back();
    const bool quoted = FrameInDoubleQuotes(frame);
    if (c == '(') {
        AddWordText(level);
        QuoteFrame body = MakeFrame(FrameKind::Command);
        body.ClosesWithParen = true;
        Push(level, body);
        level.Previous.OpenedParen = true;
        return true;
    }
    if (c == '{') {
        QuoteFrame brace = MakeFrame(FrameKind::Brace);
        brace.InDoubleQuotes = quoted;
        brace.WordEmpty = WordFrameOf(level).WordEmpty;
        Push(level, brace);
        return true;
    }
    if (c == '[') {
        AddWordText(level);
        Push(level, MakeFrame(FrameKind::Subscript));
        return true;
    }
    if ((c == '\'' || c == '"') && !quoted) {
        Push(level, MakeFrame(c == '\'' ? FrameKind::AnsiQuoted : FrameKind::DoubleQuoted));
        return true;
    }
    if (IsNameChar(c) || IsOneOf(c, SpecialParameters)) {
        AddWordText(level);
        level.Previous.InParameterName = true;
        return true;
    }
    return false;
}

void ReadArithmetic(QuoteLevel& level, QuoteFrame& frame, const PreviousChar& previous, char c,
                    std::size_t at) {
    // Quotes count here too: a ")" inside them does not end the arithmetic.
    if (previous.Backslash) return;
    const bool halfClosed = frame.HalfClosed;
    frame.HalfClosed = false;
    if (c == '\\') {
        level.Previous.Backslash = true;
        level.Previous.BackslashAt = at;
    } else if (c == '\'') {
        Push(level, MakeFrame(FrameKind::SingleQuoted));
    } else if (c == '"') {
        Push(level, MakeFrame(FrameKind::DoubleQuoted));
    } else if (c == '(') {
        ++frame.Depth;
    } else if (c == ')' && frame.Depth > 0) {
        --frame.Depth;
    } else if (c == ')' && halfClosed) {
        Pop(level);
        AddWordText(level);
    } else if (c == ')') {
        frame.HalfClosed = true;
    }
}

void ReadSubscript(QuoteLevel& level, QuoteFrame& frame, char c) {
    if (c == '[') {
        ++frame.Depth;
    } else if (c == ']' && frame.Depth > 0) {
        --frame.Depth;
    } else if (c == ']') {
        Pop(level);
        AddWordText(level);
    }
}

void ReadCommand(QuoteState& state, QuoteLevel& level, QuoteFrame& frame, const PreviousChar& previous,
                 char c, std::size_t at) {
    if (previous.Backslash) {
        // A backslash and a line break vanish together; anything else is one literal character.
        if (c != '\n') AddWordText(level);
        return;
    }
    if (previous.Dollar && ReadAfterDollar(level, c)) return;
    if (previous.OpenedParen && c == '(') {
        frame = MakeFrame(FrameKind::Arithmetic);
        return;
    }
    if (previous.InParameterName && IsNameChar(c)) {
        level.Previous.InParameterName = true;
        return;
    }
    if (c == '[' && (previous.NameChar || previous.InParameterName || previous.ClosedBrace)) {
        Push(level, MakeFrame(FrameKind::Subscript));
        return;
    }
    const bool atWordStart = frame.AtWordStart;
    switch (c) {
        case '\\':
            level.Previous.Backslash = true;
            level.Previous.BackslashAt = at;
            return;
        case '\'':
            frame.AtWordStart = false;
            Push(level, MakeFrame(FrameKind::SingleQuoted));
            return;
        case '"':
            frame.AtWordStart = false;
            Push(level, MakeFrame(FrameKind::DoubleQuoted));
            return;
        case '`':
            OpenBackquotes(state, false);
            return;
        case '$':
            level.Previous.Dollar = true;
            level.Previous.DollarAt = at;
            return;
        case '(': {
            QuoteFrame body = MakeFrame(FrameKind::Command);
            body.ClosesWithParen = true;
            Push(level, body);
            level.Previous.OpenedParen = atWordStart;
            return;
        }
        case ')':
            if (frame.ClosesWithParen) {
                Pop(level);
                AddWordText(level);
            }
            return;
        case '#':
            if (atWordStart) {
                level.Comment = true;
                return;
            }
            break;
        case '=':
            if (atWordStart) {
                level.Previous.EqualsAtWordStart = true;
                level.Previous.EqualsAt = at;
            }
            break;
        default:
            break;
    }
    if (IsWordBreak(c)) {
        frame.AtWordStart = true;
        frame.WordEmpty = true;
        return;
    }
    AddWordText(level);
    level.Previous.NameChar = IsNameChar(c);
}

void ReadDoubleQuoted(QuoteState& state, QuoteLevel& level, const PreviousChar& previous, char c,
                      std::size_t at) {
    if (previous.Backslash) {
        AddWordText(level);
        return;
    }
    if (previous.Dollar && ReadAfterDollar(level, c)) return;
    if (previous.InParameterName && IsNameChar(c)) {
        level.Previous.InParameterName = true;
        return;
    }
    if (previous.InParameterName && c == '[') {
        Push(level, MakeFrame(FrameKind::Subscript));
        return;
    }
    switch (c) {
        case '\\':
            level.Previous.Backslash = true;
            level.Previous.BackslashAt = at;
            return;
        case '"':
            Pop(level);
            return;
        case '`':
            OpenBackquotes(state, true);
            return;
        case '$':
            level.Previous.Dollar = true;
            level.Previous.DollarAt = at;
            return;
        default:
            AddWordText(level);
            return;
    }
}

void ReadAnsiQuoted(QuoteState& state, QuoteLevel& level, const PreviousChar& previous, char c) {
    if (previous.Backslash) {
        // bash, zsh, mksh and ash read on; dash, for which this is '...', ends here.
        if (c == '\'') state.Diverged = true;
        AddWordText(level);
        return;
    }
    if (c == '\\') {
        level.Previous.Backslash = true;
    } else if (c == '\'') {
        Pop(level);
    } else {
        AddWordText(level);
    }
}

void ReadBraceName(QuoteLevel& level, QuoteFrame& frame, char c) {
    if (c == '}') {
        Pop(level);
        AddWordText(level);
        level.Previous.ClosedBrace = true;
        return;
    }
    if (frame.Phase == BracePhase::Name) {
        if (!frame.NameStarted && (c == '#' || c == '!')) {
            frame.NameStarted = true;
            return;
        }
        if (IsNameChar(c)) {
            frame.NameStarted = true;
            return;
        }
        frame.Phase = BracePhase::AfterName;
        if (c == '[') {
            Push(level, MakeFrame(FrameKind::Subscript));
            return;
        }
        if (!frame.NameStarted && IsOneOf(c, SpecialParameters)) return;
    }
    if (frame.Phase == BracePhase::AfterName) {
        if (c == ':') {
            frame.Phase = BracePhase::Colon;
        } else if (IsOneOf(c, "-=?+")) {
            frame.Phase = BracePhase::Word;
        } else if (IsOneOf(c, "#%/^,")) {
            frame.Phase = BracePhase::Word;
            frame.PatternWord = true;
        } else if (c == '[') {
            Push(level, MakeFrame(FrameKind::Subscript));
        } else {
            frame.Phase = BracePhase::Opaque;  // flags, modifiers: nothing a word may stand in
        }
        return;
    }
    if (frame.Phase == BracePhase::Colon) {
        // ${x:-word} and the like; ${x:offset} is arithmetic.
        frame.Phase = IsOneOf(c, "-=?+") ? BracePhase::Word : BracePhase::Opaque;
    }
}

void ReadBraceWord(QuoteState& state, QuoteLevel& level, QuoteFrame& frame, const PreviousChar& previous,
                   char c, std::size_t at) {
    if (previous.Backslash) {
        AddWordText(level);
        return;
    }
    if (previous.Dollar && ReadAfterDollar(level, c)) return;
    if (previous.InParameterName && IsNameChar(c)) {
        level.Previous.InParameterName = true;
        return;
    }
    const bool wordEmpty = frame.WordEmpty;
    switch (c) {
        case '\\':
            level.Previous.Backslash = true;
            level.Previous.BackslashAt = at;
            return;
        case '}':
            Pop(level);
            AddWordText(level);
            level.Previous.ClosedBrace = true;
            return;
        case '$':
            level.Previous.Dollar = true;
            level.Previous.DollarAt = at;
            return;
        case '`':
            OpenBackquotes(state, frame.InDoubleQuotes);
            return;
        case '"':
            Push(level, MakeFrame(FrameKind::DoubleQuoted));
            return;
        case '\'':
            if (!frame.InDoubleQuotes) {
                Push(level, MakeFrame(FrameKind::SingleQuoted));
                return;
            }
            // Inside "${x#...}" bash takes ' as a quote, the others as a character.
            if (frame.PatternWord) state.Diverged = true;
            break;
        case '=':
            if (wordEmpty && !frame.InDoubleQuotes) {
                level.Previous.EqualsAtWordStart = true;
                level.Previous.EqualsAt = at;
            }
            break;
        default:
            break;
    }
    AddWordText(level);
}

// One character of the text of the innermost level, already decoded from its backquotes.
void ReadOnLevel(QuoteState& state, char c, std::size_t at) {
    QuoteLevel& level = Innermost(state);
    if (level.Comment) {
        if (c == '\n') {
            level.Comment = false;
            QuoteFrame& word = WordFrameOf(level);
            word.AtWordStart = true;
            word.WordEmpty = true;
        }
        return;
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
                AddWordText(level);
            return;
        case FrameKind::AnsiQuoted:
            ReadAnsiQuoted(state, level, previous, c);
            return;
        case FrameKind::DoubleQuoted:
            ReadDoubleQuoted(state, level, previous, c, at);
            return;
        case FrameKind::Brace:
            if (frame.Phase == BracePhase::Word)
                ReadBraceWord(state, level, frame, previous, c, at);
            else
                ReadBraceName(level, frame, c);
            return;
        case FrameKind::Arithmetic:
            ReadArithmetic(level, frame, previous, c, at);
            return;
        case FrameKind::Subscript:
            ReadSubscript(level, frame, c);
            return;
    }
}

// The entrance of level k: c belongs to the text of level k - 1, inside the backquotes
// that opened level k. Takes away the backslashes the backquotes remove.
void Enter(QuoteState& state, std::size_t k, char c, std::size_t at);

void Deliver(QuoteState& state, std::size_t k, char c, std::size_t at) {
    if (k + 1 < state.Levels.size()) {
        Enter(state, k + 1, c, at);
        return;
    }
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
        return;
    }
    if (c == '\\') {
        level.DecodeBackslash = true;
        level.DecodeBackslashAt = at;
        return;
    }
    if (c == '`') {
        // The closing backquote ends this level and every one inside it, quotes or not.
        state.Levels.resize(k);
        return;
    }
    Deliver(state, k, c, at);
}

}  // namespace

void StartQuoting(QuoteState& state) {
    state = QuoteState{};
    QuoteLevel top;
    top.Frames.push_back(MakeFrame(FrameKind::Command));
    state.Levels.push_back(top);
}

void ReadTemplateChar(QuoteState& state, char c, std::size_t outputAt) { Deliver(state, 0, c, outputAt); }

void NoteMarkWritten(QuoteState& state, bool blankFollows) {
    QuoteLevel& level = Innermost(state);
    level.Previous = PreviousChar{};
    QuoteFrame& word = WordFrameOf(level);
    word.AtWordStart = blankFollows;
    word.WordEmpty = blankFollows;
}

QuoteFrame& CurrentFrame(QuoteState& state) { return Innermost(state).Frames.back(); }

QuoteFrame& CurrentWordFrame(QuoteState& state) { return WordFrameOf(Innermost(state)); }

bool InsideArithmetic(const QuoteState& state) {
    for (const QuoteLevel& level : state.Levels) {
        for (const QuoteFrame& frame : level.Frames) {
            if (frame.Kind == FrameKind::Arithmetic || frame.Kind == FrameKind::Subscript) return true;
            if (frame.Kind == FrameKind::Brace && frame.Phase != BracePhase::Word) return true;
        }
    }
    return false;
}

const QuoteFrame* EnclosingFrame(QuoteState& state) {
    const std::vector<QuoteFrame>& frames = Innermost(state).Frames;
    return frames.size() > 1 ? &frames[frames.size() - 2] : nullptr;
}

bool InsideBrace(QuoteState& state) {
    for (const QuoteFrame& frame : Innermost(state).Frames)
        if (frame.Kind == FrameKind::Brace) return true;
    return false;
}
