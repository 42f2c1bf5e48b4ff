// The reference to the file name ($1) that each "~" of a command template becomes, chosen
// for the quotes it stands in.
#include "commands/name_quoting.hpp"

#include "commands/shell_context.hpp"

namespace {

// The body of ` ` loses a backslash before \ ` $ (and " within "...") before it is
// read: text for it gets one there.
std::string ForBackquotes(const QuoteState& state, std::string text) {
    for (std::size_t k = state.Levels.size() - 1; k > 0; --k) {
        std::string escaped;
        for (char c : text) {
            if (c == '\\' || c == '`' || c == '$' || (state.Levels[k].InDoubleQuotes && c == '"'))
                escaped += '\\';
            escaped += c;
        }
        text = escaped;
    }
    return text;
}

// A backslash before the "$" or word-opening "=" that the mark follows, so that the
// character stays itself before the name ($~ is the text $ and the name, never a
// variable; =~ is no zsh =command).
void KeepLiteral(const QuoteState& state, std::size_t at, std::string& line) {
    line.insert(at, ForBackquotes(state, "\\"));
}

std::optional<std::string> ReferenceFor(const QuoteState& state, bool dashName, std::string& line,
                                        bool& blank) {
    blank = false;
    if (MarkInRefusedWord(state)) return std::nullopt;
    const QuoteLevel& level = state.Levels.back();
    const PreviousChar& previous = level.Previous;
    const QuoteFrame& frame = CurrentFrame(state);
    const QuoteFrame* enclosing = EnclosingFrame(state);
    const bool quoted = frame.Kind == FrameKind::DoubleQuoted || frame.Kind == FrameKind::HereDoc ||
                        (frame.Kind == FrameKind::Brace && frame.InDoubleQuotes);
    // "./" keeps a name that begins with "-" from reading as an option, where the value
    // of the word begins with it.
    const bool plainWordStart = MarkBeginsWord(state) && !previous.Dollar && !previous.EqualsAtWordStart;
    const std::string dot = dashName && plainWordStart && !(quoted && previous.Backslash) ? "./" : "";

    if (level.Comment) {
        blank = true;
        return "\"${1}\"";
    }
    if (quoted) {
        // ksh93 splits "${x:-"$1"}"; a here-document has no quotes to end $# with.
        if (frame.Kind == FrameKind::DoubleQuoted && enclosing != nullptr &&
            enclosing->Kind == FrameKind::Brace && enclosing->InDoubleQuotes)
            return std::nullopt;
        std::string prefix;
        if (previous.SpecialParameter) {
            if (frame.Kind == FrameKind::HereDoc) return std::nullopt;
            prefix = "\"\"";  // zsh would read $#${1} as a length
        }
        if (previous.Backslash) prefix = "\\";  // the user's backslash stays a backslash
        if (previous.Dollar) KeepLiteral(state, previous.DollarAt, line);
        return prefix + dot + "${1}";
    }
    switch (frame.Kind) {
        case FrameKind::Command:
        case FrameKind::Brace:
            // A backslash before the "~" only kept the mark itself literal.
            if (previous.Backslash) line.resize(previous.BackslashAt);
            if (previous.Dollar) KeepLiteral(state, previous.DollarAt, line);
            if (previous.EqualsAtWordStart) KeepLiteral(state, previous.EqualsAt, line);
            // No blank inside ${...}: it would be part of the value.
            blank = frame.Kind == FrameKind::Command;
            return dot + "\"${1}\"";
        case FrameKind::SingleQuoted:
            return dot + "'\"${1}\"'";
        case FrameKind::AnsiQuoted:
            // Closed and opened again: to a shell without $'...' the same text is $ and '...'.
            if (previous.Backslash) return std::nullopt;
            return dot + "'\"${1}\"$'";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<CommandLine> BuildCommandLine(std::string_view commandTemplate, std::string_view fileName) {
    CommandLine result;
    QuoteState state;
    StartQuoting(state);
    const bool dashName = !fileName.empty() && fileName.front() == '-';
    for (char c : commandTemplate) {
        ReadTemplateChar(state, c, result.Line.size());
        if (c != '~') {
            result.Line += c;
            result.Shown += c;
            continue;
        }
        bool blank = false;
        const std::optional<std::string> reference = ReferenceFor(state, dashName, result.Line, blank);
        if (!reference) return std::nullopt;
        result.Line += ForBackquotes(state, *reference + (blank ? " " : ""));
        result.Shown.append(fileName);
        if (blank) result.Shown += ' ';
        NoteMarkWritten(state, blank);
    }
    EndTemplate(state);
    if (state.Refused) return std::nullopt;
    return result;
}
