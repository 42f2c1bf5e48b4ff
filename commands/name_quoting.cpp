// The reference to the file name ($1) that each "~" of a command template becomes, and the
// templates refused. The template is read as a POSIX shell reads it, one character at a
// time, only as far as that needs: which quotes a mark stands in, how deep in backquotes,
// and whether anything could read a value as code. A misjudged place costs at most a
// wrong argument, since the name itself never enters the line; where the reading cannot
// be sure, or the shells read the template differently, the template is refused.
#include "commands/name_quoting.hpp"

#include <algorithm>
#include <vector>

namespace {

enum class Kind { Plain, Single, Ansi, Double, Brace };

struct Frame {
    Kind K = Kind::Plain;   // Plain: the top, $( ), ( ) and the body of ` `; Ansi: $'...'
    bool Paren = false;     // Plain: ended by ")"
    bool InDouble = false;  // Brace: the ${ stood inside "..."
    bool Word = false;      // Brace: past the name and the operator
    bool Empty = true;      // Plain, Brace: the word has no value text yet
    bool Started = false;   // Plain: something of the word, a quote included, was read
    bool Dup = false;       // Plain: the word being read follows >& or <&
    std::string Text;       // Plain: the word's characters, quotes left out; Brace: the name
};

// What the last character of a level leaves for the next one to decide.
enum class After { None, Escape, Dollar, Equals, Name, Special, Paren, Brace, Redirect, Less, TwoLess };

struct Level {
    std::vector<Frame> Frames{Frame{}};
    bool InDouble = false;  // the backquotes that opened this level stand in "..."
    bool Decode = false;    // a backslash of the body, before the backquotes take it away
    std::size_t DecodeAt = 0;
    bool Comment = false;
    After Last = After::None;
    std::size_t LastAt = 0;  // where that character begins in the line
};

struct Reader {
    std::vector<Level> Levels{Level{}};
    bool Refused = false;
};

bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }
bool IsBreak(char c) { return IsOneOf(c, " \t\n;&|<>()"); }
bool IsName(std::string_view w) {
    return !w.empty() && !IsDigit(w[0]) && std::all_of(w.begin(), w.end(), IsNameChar);
}

Frame& WordOf(Level& level) {
    for (auto it = level.Frames.rbegin(); it != level.Frames.rend(); ++it)
        if (it->K == Kind::Plain || it->K == Kind::Brace) return *it;
    return level.Frames.front();
}

void AddText(Level& level, char c) {
    Frame& word = WordOf(level);
    word.Empty = false;
    word.Started = true;
    if (word.K == Kind::Plain && word.Text.size() < 16) word.Text += c;
}

void Open(Level& level, Kind kind, bool paren = false) {
    level.Frames.emplace_back().K = kind;
    level.Frames.back().Paren = paren;
}

void Close(Level& level) { level.Frames.pop_back(); }

void Note(Level& level, After what, std::size_t at) { level.Last = what, level.LastAt = at; }

// A word ends. Commands that read their arguments, or the values of the variables they
// set, as arithmetic refuse the template: the name could reach them as $1 or through a
// variable, as it could reach $(( )) or a subscript anywhere.
void EndWord(Reader& r, Frame& word) {
    // After an expansion that may be empty ($(...)let, ${x}let) the word is still the command.
    const std::string text =
        word.Text.substr(std::min(word.Text.find_first_not_of("{}()`"), word.Text.size()));
    for (std::string_view w : {"let", "declare", "typeset", "local", "integer", "float", "readonly", "export",
                               "nameref", "[[", "repeat", "alias"})
        if (text == w) r.Refused = true;
    if (word.Text == "case" && word.Paren) r.Refused = true;  // a pattern's ")" would end the $( )
    if (!word.Empty) word.Dup = false;
    word.Text.clear();
    word.Empty = true;
    word.Started = false;
}

// The character after a "$"; false when the "$" stays a plain "$".
bool AfterDollar(Reader& r, Level& level, char c, bool quoted) {
    if (c == '(' || c == '{') {
        const bool empty = WordOf(level).Empty;
        AddText(level, c);
        Open(level, c == '(' ? Kind::Plain : Kind::Brace, c == '(');
        level.Frames.back().InDouble = quoted;
        level.Frames.back().Empty = c == '(' || empty;
        if (c == '(') level.Last = After::Paren;
        return true;
    }
    if (c == '[') r.Refused = true;  // $[ ] is arithmetic
    if ((c == '\'' || c == '"') && !quoted) {
        WordOf(level).Started = true;
        Open(level, c == '\'' ? Kind::Ansi : Kind::Double);
        return true;
    }
    if (!IsNameChar(c) && !IsOneOf(c, "@*#?-$!")) return false;
    AddText(level, c);
    level.Last = IsNameChar(c) ? After::Name : After::Special;
    return true;
}

// What plain text, "..." and a ${...} word share: escapes, $ and backquotes. True when the character was
// taken.
bool Expansions(Reader& r, Level& level, After last, char c, std::size_t at, bool quoted) {
    if (last == After::Escape) {
        if (c != '\n') AddText(level, c);
        return true;
    }
    // zsh reads on from $$ or $# into $'...', "..." or a "$" ($#$x is a length there).
    if (last == After::Special && (c == '$' || (!quoted && (c == '\'' || c == '"')))) r.Refused = true;
    if (last == After::Dollar && AfterDollar(r, level, c, quoted)) return true;
    if (last == After::Name && IsNameChar(c)) {
        AddText(level, c);
        level.Last = After::Name;
        return true;
    }
    // zsh subscripts $x[...] and ${x}[...].
    if (c == '[' && (last == After::Name || last == After::Special || last == After::Brace)) r.Refused = true;
    if (c == '\\') {
        Note(level, After::Escape, at);
    } else if (c == '$') {
        Note(level, After::Dollar, at);
    } else if (c == '`') {
        AddText(level, c);
        r.Levels.emplace_back().InDouble = quoted;  // the body: a level of its own
    } else {
        return false;
    }
    return true;
}

void ReadPlain(Reader& r, Level& level, Frame& f, After last, char c, std::size_t at) {
    // A here-document: its body would need line breaks, which the prompt cannot take.
    if (last == After::TwoLess && c != '<') r.Refused = true;
    if (last == After::Paren && c == '(') r.Refused = true;  // (( )) and $(( ))
    if (Expansions(r, level, last, c, at, false)) return;
    if (c == '[' && IsName(f.Text)) r.Refused = true;  // name[...]=value
    switch (c) {
        case '\'':
        case '"':
            f.Started = true;
            return Open(level, c == '"' ? Kind::Double : Kind::Single);
        case '(':
            // Within a word: zsh's glob qualifiers, which run (e:...:) as code, or ksh's patterns.
            if (f.Started) r.Refused = true;
            EndWord(r, f);
            Open(level, Kind::Plain, true);
            level.Last = After::Paren;
            return;
        case ')':
            EndWord(r, f);
            if (!f.Paren) return;
            Close(level);
            return AddText(level, c);
        case '#':
            if (f.Started) break;
            if (last == After::Paren) r.Refused = true;  // zsh takes no comment after a "("
            level.Comment = true;
            return;
        case '=':
            if (!f.Started) Note(level, After::Equals, at);
            // Values the shells expand again: the prompts, and a later bash's start-up file.
            for (std::string_view v : {"PS1", "PS2", "PS3", "PS4", "PROMPT_COMMAND", "ENV", "BASH_ENV"})
                if (f.Text == v) r.Refused = true;
            break;
        case '&':
            if (last == After::Redirect || last == After::Less) f.Dup = true;
            break;
        default:
            break;
    }
    if (!IsBreak(c)) return AddText(level, c);
    EndWord(r, f);
    if (c == '>') level.Last = After::Redirect;
    if (c == '<')
        level.Last = last == After::Less      ? After::TwoLess
                     : last == After::TwoLess ? After::None
                                              : After::Less;
}

void ReadBrace(Reader& r, Level& level, Frame& f, After last, char c, std::size_t at) {
    // bash and yash keep the \" of ` ` inside "${x:-...}", the others take it away.
    if (f.Word && f.InDouble && c == '`' && last != After::Escape) r.Refused = true;
    if (f.Word && Expansions(r, level, last, c, at, f.InDouble)) return;
    if (c == '}') {
        Close(level);
        level.Last = After::Brace;
    } else if (f.Word) {
        if (c == '"' || (c == '\'' && !f.InDouble))
            return Open(level, c == '"' ? Kind::Double : Kind::Single);
        if (c == '\'' && f.InDouble) r.Refused = true;  // a quote in "${x#'...'}" to bash only
        f.Empty = false;
    } else if (!f.Text.empty() && f.Text.back() == ':') {
        // Flags, indirection, offsets, subscripts and transformations read a value as code
        // or as a name: only a name or special parameter and a word operator are taken.
        if (!IsOneOf(c, "-=?+")) r.Refused = true;
        f.Word = true;
    } else if (IsNameChar(c) || (f.Text.empty() && IsOneOf(c, "@*#?-$"))) {
        f.Text += c;
    } else if (!f.Text.empty() && IsOneOf(c, ":-=?+#%/^,")) {
        f.Text += c;
        f.Word = c != ':';
    } else {
        r.Refused = true;
        f.Word = true;
    }
}

// One character of the innermost level, already decoded from its backquotes. A mark
// changes nothing: what it follows stays noted.
void ReadOnLevel(Reader& r, char c, std::size_t at) {
    Level& level = r.Levels.back();
    if (level.Comment) {
        if (c != '\n') return;
        level.Comment = false;
    }
    if (c == '~') return;
    const After last = level.Last;
    level.Last = After::None;
    Frame& f = level.Frames.back();
    switch (f.K) {
        case Kind::Plain:
            return ReadPlain(r, level, f, last, c, at);
        case Kind::Single:
            return c == '\'' ? Close(level) : AddText(level, c);
        case Kind::Ansi:
            // bash, zsh, mksh, ksh93 and ash read on after \'; dash and posh end there.
            if (last == After::Escape && c == '\'') r.Refused = true;
            if (last != After::Escape && c == '\\') return Note(level, After::Escape, at);
            return last != After::Escape && c == '\'' ? Close(level) : AddText(level, c);
        case Kind::Double:
            if (Expansions(r, level, last, c, at, true)) return;
            return c == '"' ? Close(level) : AddText(level, c);
        case Kind::Brace:
            return ReadBrace(r, level, f, last, c, at);
    }
}

// Level k reads the body of backquotes within level k - 1: the backslashes the
// backquotes take away are taken away first.
void Deliver(Reader& r, std::size_t k, char c, std::size_t at) {
    if (k == r.Levels.size()) return ReadOnLevel(r, c, at);
    Level& level = r.Levels[k];
    if (level.Decode) {
        level.Decode = false;
        const std::size_t backslashAt = level.DecodeAt;
        const bool taken = IsOneOf(c, level.InDouble ? "\\`$\"" : "\\`$");
        if (!taken) Deliver(r, k + 1, '\\', backslashAt);
        Deliver(r, k + 1, c, taken ? backslashAt : at);
    } else if (c == '\\') {
        level.Decode = true;
        level.DecodeAt = at;
    } else if (c == '`') {
        // The closing backquote ends this level and those inside it; one that leaves quotes
        // or a substitution open is ended differently by different shells.
        for (std::size_t j = k; j < r.Levels.size(); ++j)
            if (r.Levels[j].Frames.size() > 1) r.Refused = true;
        r.Levels.resize(k);
    } else {
        Deliver(r, k + 1, c, at);
    }
}

// Text for the body of ` ` gets a backslash before \ ` $ (and " within "...") for each
// level, which the backquotes take away again.
std::string ForBackquotes(const Reader& r, std::string text) {
    for (std::size_t k = r.Levels.size() - 1; k > 0; --k) {
        std::string escaped;
        for (char c : text) {
            if (IsOneOf(c, r.Levels[k].InDouble ? "\\`$\"" : "\\`$")) escaped += '\\';
            escaped += c;
        }
        text = escaped;
    }
    return text;
}

std::optional<std::string> ReferenceFor(Reader& r, bool dashName, std::string& line, bool& blank) {
    Level& level = r.Levels.back();
    const After last = level.Last;
    const Kind kind = level.Comment ? Kind::Plain : level.Frames.back().K;
    const bool quoted = kind == Kind::Double || (kind == Kind::Brace && level.Frames.back().InDouble);
    // Read again (>&), a name (${~}), or "${x:-"~"}", which ksh93 splits.
    for (const Level& l : r.Levels)
        for (const Frame& f : l.Frames)
            if (f.Dup || (f.K == Kind::Brace && !f.Word)) return std::nullopt;
    const Frame& outer = level.Frames[level.Frames.size() > 1 ? level.Frames.size() - 2 : 0];
    if (last == After::TwoLess || (kind == Kind::Double && outer.K == Kind::Brace && outer.InDouble))
        return std::nullopt;
    // "./" keeps a name that begins with "-" from reading as an option (or with "+": vi and
    // less run the rest of a "+" word as a command), where the value of
    // the word begins with it.
    const bool valueStart = WordOf(level).Empty && last != After::Dollar && last != After::Equals &&
                            !(quoted && last == After::Escape);
    const std::string dot = dashName && valueStart ? "./" : "";
    // A backslash keeps a "$" or word-opening "=" before the mark itself ($~ is $ and the
    // name, never a variable; =~ is no zsh =command). In plain text the user's backslash
    // before the mark only kept the mark literal; in "..." it stays a backslash.
    if (last == After::Dollar || last == After::Equals) line.insert(level.LastAt, ForBackquotes(r, "\\"));
    if (last == After::Escape && !quoted && (kind == Kind::Plain || kind == Kind::Brace))
        line.resize(level.LastAt);
    // One blank after the name in plain text, as the name text has; none inside ${...}.
    blank = kind == Kind::Plain;
    // zsh would read $#${1} as a length.
    if (quoted) return (last == After::Escape ? "\\" : last == After::Special ? "\"\"" : "") + dot + "${1}";
    if (kind == Kind::Plain || kind == Kind::Brace) return dot + "\"${1}\"";
    if (kind == Kind::Single) return dot + "'\"${1}\"'";
    // Closed and opened again: to a shell without $'...' the same text is $ and '...'.
    if (last != After::Escape) return dot + "'\"${1}\"$'";
    return std::nullopt;
}

}  // namespace

std::optional<CommandLine> BuildCommandLine(std::string_view commandTemplate, std::string_view fileName) {
    CommandLine result;
    Reader r;
    const bool dashName = !fileName.empty() && (fileName.front() == '-' || fileName.front() == '+');
    for (char c : commandTemplate) {
        Deliver(r, 1, c, result.Line.size());
        if (c != '~') {
            result.Line += c;
            result.Shown += c;
            continue;
        }
        bool blank = false;
        const std::optional<std::string> reference = ReferenceFor(r, dashName, result.Line, blank);
        if (!reference) return std::nullopt;
        result.Line += ForBackquotes(r, *reference + (blank ? " " : ""));
        result.Shown.append(fileName);
        if (blank) result.Shown += ' ';
        Level& level = r.Levels.back();
        level.Last = After::None;
        if (blank)
            EndWord(r, WordOf(level));
        else
            AddText(level, '~');
    }
    // The end of the template ends its last word; anything left open is refused.
    Deliver(r, 1, '\n', result.Line.size());
    if (r.Refused || r.Levels.size() > 1 || r.Levels[0].Frames.size() > 1) return std::nullopt;
    return result;
}
