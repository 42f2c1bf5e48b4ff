// Shell quoting of file names for the commands run on tagged files.
#include "commands/name_quoting.hpp"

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

}  // namespace

std::string QuotedName(std::string_view name) {
    std::string word;
    if (!name.empty() && name.front() == '-') word = "./";
    word.append(name);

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
    quoted += '\'';
    return quoted;
}

std::string ReplaceTildes(std::string_view commandTemplate, std::string_view nameText) {
    std::string line;
    for (char c : commandTemplate) {
        if (c == '~')
            line.append(nameText);
        else
            line += c;
    }
    return line;
}
