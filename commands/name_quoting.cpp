// Shell quoting of file names for the commands run on tagged files.
#include "commands/name_quoting.hpp"

#include <vector>

namespace {

bool IsPlainShellChar(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    switch (c) {
        case '.': case '_': case '+': case '-': case ',':
        case '@': case '%': case '=': case ':': case '/':
            return true;
        default:
            return false;
    }
}

std::string WithoutOptionLook(std::string_view name) {
    std::string word;
    if (!name.empty() && name.front() == '-') word = "./";
    word.append(name);
    return word;
}

// Where a "~" of the template stands, as the shell reads the template up to it.
enum class Context { Unquoted, SingleQuoted, DoubleQuoted, AnsiQuoted };

// The name where the user put the "~" inside quotes of their own. A plain name reads the
// same inside any quotes; any other leaves the user's quotes, stands there as it would
// unquoted, and opens them again (single quotes again after $'...', which every shell
// closes at a bare quote, so the name is the same whether the shell knows that form).
std::string InUsersQuotes(std::string_view name, std::string_view close, std::string_view reopen) {
    const std::string word = QuotedName(name);
    if (word.front() != '\'') return word;
    return std::string(close) + word + std::string(reopen);
}

// Inside ` ` the shell first takes a backslash before \ ` or $ away, before any quote
// counts: a backquote of the name would end the substitution.
std::string ForBackticks(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '`' || c == '$') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Follows the quoting of the template as the shell does (quotes, backslashes, and the
// unquoted text of $( ) and ` ` even inside double quotes), one step per character.
class QuoteTracker {
public:
    [[nodiscard]] Context Current() const { return stack_.back(); }
    [[nodiscard]] bool Escaped() const { return escaped_; }
    [[nodiscard]] int BacktickDepth() const {
        int depth = 0;
        for (char closer : closers_) depth += closer == '`' ? 1 : 0;
        return depth;
    }

    void Step(std::string_view text, std::size_t i) {
        const char c = text[i];
        if (escaped_) {
            escaped_ = false;
            return;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (Current()) {
            case Context::SingleQuoted:
                if (c == '\'') Close();
                return;
            case Context::AnsiQuoted:
                if (c == '\\') escaped_ = true;
                else if (c == '\'') Close();
                return;
            case Context::DoubleQuoted:
                if (c == '\\') escaped_ = true;
                else if (c == '"') Close();
                else if (c == '`') Open(Context::Unquoted, '`');
                else if (c == '$' && next == '(') pendingParen_ = true;
                else if (c == '(' && pendingParen_) Open(Context::Unquoted, ')');
                if (c != '$') pendingParen_ = false;
                return;
            case Context::Unquoted:
                if (c == '\\') escaped_ = true;
                else if (c == '\'' && i > 0 && text[i - 1] == '$') Open(Context::AnsiQuoted, '\'');
                else if (c == '\'') Open(Context::SingleQuoted, '\'');
                else if (c == '"') Open(Context::DoubleQuoted, '"');
                else if (c == '`' && closers_.back() == '`') Close();
                else if (c == '`') Open(Context::Unquoted, '`');
                else if (c == '(') Open(Context::Unquoted, ')');
                else if (c == ')' && closers_.back() == ')') Close();
                return;
        }
    }

private:
    void Open(Context context, char closer) {
        stack_.push_back(context);
        closers_.push_back(closer);
    }
    void Close() {
        if (stack_.size() > 1) {
            stack_.pop_back();
            closers_.pop_back();
        }
    }

    std::vector<Context> stack_{Context::Unquoted};
    std::vector<char> closers_{'\0'};
    bool escaped_ = false;
    bool pendingParen_ = false;
};

}  // namespace

std::string QuotedName(std::string_view name) {
    const std::string word = WithoutOptionLook(name);
    bool plain = !word.empty();
    for (char c : word) plain = plain && IsPlainShellChar(c);
    if (plain) return word;

    // Inside single quotes the shell takes every byte literally, newlines and invalid
    // UTF-8 included; only the quote itself has to leave and re-enter the quoting.
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string BuildCommandLine(std::string_view commandTemplate, std::string_view fileName) {
    std::string line;
    QuoteTracker quoting;
    for (std::size_t i = 0; i < commandTemplate.size(); ++i) {
        const char c = commandTemplate[i];
        if (c != '~') {
            quoting.Step(commandTemplate, i);
            line += c;
            continue;
        }
        // A backslash the user put before the mark would take the first character put
        // in; a backslash and a line break together are removed by the shell.
        if (quoting.Escaped()) line += '\n';
        std::string nameText;
        switch (quoting.Current()) {
            case Context::Unquoted:
                nameText = QuotedName(fileName) + " ";
                break;
            // Within the user's quotes the blank after the name would become part of it.
            case Context::SingleQuoted:
            case Context::AnsiQuoted:
                nameText = InUsersQuotes(fileName, "'", "'");
                break;
            case Context::DoubleQuoted:
                nameText = InUsersQuotes(fileName, "\"", "\"");
                break;
        }
        for (int level = quoting.BacktickDepth(); level > 0; --level) nameText = ForBackticks(nameText);
        line += nameText;
        if (quoting.Escaped()) quoting.Step(commandTemplate, i);  // the escape is used up
    }
    return line;
}
