// Shell quoting of file names for the commands run on tagged files: the text a name
// becomes at each place of a command template.
#include "commands/name_quoting.hpp"

#include "commands/shell_context.hpp"

namespace {

bool IsPlainShellChar(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    switch (c) {
        case '.':
        case '_':
        case '+':
        case '-':
        case ',':
        case '@':
        case '%':
        case ':':
        case '/':
            return true;
        default:
            // "=" makes name=value an assignment, and =word a path in zsh.
            return false;
    }
}

bool IsPlain(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsPlainShellChar(c)) return false;
    return true;
}

// Inside single quotes the shell takes every byte literally, line breaks and invalid
// UTF-8 included; only the quote itself has to leave and re-enter the quoting.
std::string InsideSingleQuotes(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted;
}

std::string SingleQuoted(std::string_view text) { return "'" + InsideSingleQuotes(text) + "'"; }

// bash reads "<(" inside ${...} as a process substitution even within quotes (also with
// its internal quoting bytes 01h and 7Fh between the two); an empty pair of the quotes in
// use after every "<" and ">" stops it.
std::string SplitProcessSubstitutions(std::string_view text, std::string_view emptyQuotes) {
    std::string split;
    for (char c : text) {
        split += c;
        if (c == '<' || c == '>') split += emptyQuotes;
    }
    return split;
}

// Inside "..." a backslash keeps \ ` $ " literal (and } inside "${x:-...}"); a line
// break stands as itself. In "${x:-...}" a ' is written "'". Within an unquoted ${x:-"..."} bash's brace
// expansion takes \" for the end of the quotes, so there a quote leaves them and comes back: "'"'".
std::string InsideDoubleQuotes(std::string_view text, bool inBraceWord, bool inUnquotedBrace) {
    std::string escaped;
    for (char c : text) {
        if (c == '"' && inUnquotedBrace) {
            escaped += "\"'\"'\"";
            continue;
        }
        // bash looks for the end of "${x:-...}" as if ' quoted there: a lone one stands
        // in quotes of its own.
        if (c == '\'' && inBraceWord) {
            escaped += "\"'\"";
            continue;
        }
        if (c == '\\' || c == '`' || c == '$' || c == '"' || (inBraceWord && c == '}')) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The body of ` ` loses a backslash before \ ` $ (and " within "...") before it is
// read: text for it gets one there.
std::string ForBackquotes(std::string_view text, bool inDoubleQuotes) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '`' || c == '$' || (inDoubleQuotes && c == '"')) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string WithoutOptionLook(std::string_view name, bool beginsWord) {
    std::string word;
    if (beginsWord && !name.empty() && name.front() == '-') word = "./";
    word.append(name);
    return word;
}

// In unquoted text, what the "~" follows may join the name to something else: a "$"
// would read it as a variable (or bash's $'...'), a word-opening "=" as zsh's =command.
// That character is taken back from the line and written as part of the quoted word, a
// user's backslash before the "~" is dropped (it only kept the "~" itself literal).
std::string UnquotedWord(const PreviousChar& previous, const QuoteFrame& word, std::string_view name,
                         std::string& line) {
    if (previous.Backslash) line.resize(previous.BackslashAt);
    if (previous.Dollar) {
        line.resize(previous.DollarAt);
        return "$" + std::string(name);
    }
    if (previous.EqualsAtWordStart) {
        line.resize(previous.EqualsAt);
        return "=" + std::string(name);
    }
    return WithoutOptionLook(name, word.WordEmpty);
}

// A comment holds no quoting: the name's line breaks, which would end it, show as "?".
std::string InComment(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == '\n') c = '?';
    return text;
}

std::optional<std::string> TextForMark(QuoteState& state, std::string_view name, std::string& line,
                                       bool& blank) {
    blank = false;
    if (state.Diverged || InsideArithmetic(state)) return std::nullopt;
    const QuoteLevel& level = state.Levels.back();
    const PreviousChar& previous = level.Previous;
    const QuoteFrame& frame = CurrentFrame(state);
    const QuoteFrame& word = CurrentWordFrame(state);

    if (level.Comment) {
        blank = true;
        return InComment(name);
    }
    const bool doubleQuoted =
        frame.Kind == FrameKind::DoubleQuoted || (frame.Kind == FrameKind::Brace && frame.InDoubleQuotes);
    if (doubleQuoted) {
        const QuoteFrame* enclosing = EnclosingFrame(state);
        // In "${x:-"..."}" bash's brace expansion takes the inner quotes for the end of
        // the outer ones and expands {a,b} of the text; nothing written there stops it.
        if (frame.Kind == FrameKind::DoubleQuoted && enclosing != nullptr &&
            enclosing->Kind == FrameKind::Brace && enclosing->InDoubleQuotes)
            return std::nullopt;
        // Likewise "..." in the body of "` `": bash expands {a,b} of the name there.
        if (frame.Kind == FrameKind::DoubleQuoted && level.InDoubleQuotes) return std::nullopt;
        std::string text;
        // "$x~" would make the name part of the variable's name; "" ends that.
        if (previous.InParameterName) text = "\"\"";
        std::string body;
        if (previous.Dollar) {
            line.resize(previous.DollarAt);
            body = "$" + std::string(name);
        } else {
            body = WithoutOptionLook(name, word.WordEmpty && !previous.Backslash);
        }
        // The user's backslash stays a literal backslash, as it was before the "~".
        if (previous.Backslash) text += '\\';
        const bool inUnquotedBrace = frame.Kind == FrameKind::DoubleQuoted && enclosing != nullptr &&
                                     enclosing->Kind == FrameKind::Brace && !enclosing->InDoubleQuotes;
        std::string quoted = InsideDoubleQuotes(body, frame.Kind == FrameKind::Brace, inUnquotedBrace);
        if (InsideBrace(state)) quoted = SplitProcessSubstitutions(quoted, "\"\"");
        return text + quoted;
    }
    switch (frame.Kind) {
        case FrameKind::Command: {
            const std::string body = UnquotedWord(previous, word, name, line);
            blank = true;
            return !previous.InParameterName && IsPlain(body) ? body : SingleQuoted(body);
        }
        case FrameKind::Brace:
            // No blank inside ${...}: it would be part of the value (zsh does not split it).
            return "'" +
                   SplitProcessSubstitutions(InsideSingleQuotes(UnquotedWord(previous, word, name, line)),
                                             "''") +
                   "'";
        case FrameKind::SingleQuoted: {
            const std::string quoted = InsideSingleQuotes(WithoutOptionLook(name, word.WordEmpty));
            return InsideBrace(state) ? SplitProcessSubstitutions(quoted, "''") : quoted;
        }
        case FrameKind::AnsiQuoted:
            // Only a shell that knows $'...' takes \ as an escape there, and no text reads
            // the same to both kinds: a name with \ or ' cannot stand in it.
            if (previous.Backslash) return std::nullopt;
            if (name.find_first_of("\\'") != std::string_view::npos) return std::nullopt;
            return WithoutOptionLook(name, word.WordEmpty);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string QuotedName(std::string_view name) {
    const std::string word = WithoutOptionLook(name, true);
    return IsPlain(word) ? word : SingleQuoted(word);
}

std::optional<std::string> BuildCommandLine(std::string_view commandTemplate, std::string_view fileName) {
    std::string line;
    QuoteState state;
    StartQuoting(state);
    for (char c : commandTemplate) {
        ReadTemplateChar(state, c, line.size());
        if (c != '~') {
            line += c;
            continue;
        }
        bool blank = false;
        std::optional<std::string> text = TextForMark(state, fileName, line, blank);
        if (!text) return std::nullopt;
        if (blank) *text += ' ';
        for (std::size_t k = state.Levels.size() - 1; k > 0; --k)
            *text = ForBackquotes(*text, state.Levels[k].InDoubleQuotes);
        NoteMarkWritten(state, blank);
        line += *text;
    }
    return line;
}
