// Random command templates, built from pieces of the shell grammar, with random hostile
// names, run through every installed shell of the POSIX family as the program runs them
// (SHELL -c LINE velk NAME) in a scratch folder. A refused template is fine. A name read
// as code is a failure: it makes the canary file, leaves a process running or hangs, or
// changes the file the folder holds (no piece writes to either, and no piece runs a
// value as a command: an unquoted $x there would be the template's own doing).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/name_quoting.hpp"
#include "fuzz_support.hpp"
#include "support/shell_run.hpp"

namespace fs = std::filesystem;

namespace {

// Quotes of every kind, substitutions, brackets, case, here-documents, redirections,
// comments, arithmetic and zsh's flags and qualifiers.
constexpr std::string_view Pieces[] = {
    "~",          "~",           "~",       " ",        " ",          "'",
    "\"",         "$'",          "\\",      "`",        "\\`",        "$(",
    ")",          "(",           "${x:-",   "${x#",     "${x/",       "${",
    "}",          "[",           "]",       "$((",      "((",         "))",
    "$[",         "#",           "\n",      ";",        "&&",         "||",
    "|",          ">",           "<",       ">&",       "<&",         "2>&1",
    ">/dev/null", "<<E\n",       "<<'E'\n", "\nE\n",    "case x in ", " in ",
    "esac",       ";;",          "echo ",   ": ",       "printf %s ", "x=",
    "\"$x\"",     "$",           "$#",      "$$",       "\"$1\"",     "\"$@\"",
    "=",          "*",           "?",       "{a,b}",    "*(e:",       ":)",
    "${(e)x:-",   "${~x:-",      "let ",    "[[ ",      " ]]",        "f() { ",
    "; }",        "\\$",         "\\\"",    "$'\\''",   "${x[",       "a[",
    "=(",         "<(",          "$\"",     "${x:1}",   "${!x}",      "typeset -i x; ",
    "x=~; ",      "echo \"$x\"", "PS4=",    "set -x; ", "alias x=",   "BASH_ENV=",
    "x",          "; ",
};

// What a name read as code would do; none of it is in the pieces.
constexpr std::string_view Payloads[] = {
    "$(touch PWNED)",      "`touch PWNED`",      ";touch PWNED;",
    "'touch PWNED'",       "\"$(touch PWNED)\"", "\ntouch PWNED\n",
    "a[$(touch PWNED)]",   "x';touch PWNED;#",   "$(sleep 9 </dev/null >/dev/null 2>&1 &)",
    ";echo x >velk-keep;", "\\';touch PWNED;#",
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<PosixShell>& Shells() {
    static const std::vector<PosixShell> shells = InstalledPosixShells();
    return shells;
}

// A scratch folder in the run folder, with the file to keep: the shell's working folder,
// removed again after the run.
struct Scratch {
    fs::path Root;
    Scratch() {
        std::string pattern = (fs::current_path() / "shell-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fuzz::Fail("no scratch folder");
        Root = pattern;
        std::ofstream(Root / "velk-keep") << "keep\n";
    }
    ~Scratch() { fs::remove_all(Root); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    std::string commandTemplate;
    for (std::size_t count = 1 + input.Below(24); count > 0 && !input.Empty(); --count) {
        const std::size_t pick = input.Below(std::size(Pieces) + 8);
        // Now and then a byte of the input itself.
        if (pick < std::size(Pieces))
            commandTemplate += Pieces[pick];
        else
            commandTemplate += static_cast<char>(input.Byte());
    }
    // A file name: no NUL and no "/", and a payload somewhere in it.
    std::string name = input.Text(24);
    const std::string_view payload = Payloads[input.Below(std::size(Payloads))];
    name.insert(input.Below(name.size() + 1), payload);
    std::erase(name, '\0');
    std::erase(name, '/');
    if (commandTemplate.find('~') == std::string::npos) return 0;

    const std::optional<CommandLine> line = BuildCommandLine(commandTemplate, name);
    if (!line) return 0;
    // Two seconds a shell keeps the whole input within the fuzzer's own time limit.
    for (const PosixShell& shell : Shells()) {
        const Scratch scratch;
        std::vector<std::string> words = shell.Command;
        words.insert(words.end(), {"-c", line->Line, "velk", name});
        const GroupRun run = RunInGroup(words, scratch.Root.string(), (scratch.Root / "velk-out").string(),
                                        (scratch.Root / "velk-err").string(), 2);
        const std::string what = shell.Label + "\ntemplate " + fuzz::Hex(commandTemplate) + "\nname " +
                                 fuzz::Hex(name) + "\nline " + line->Line;
        FUZZ_CHECK(!run.LeftProcesses && !run.TimedOut, "a process left running, or a hang: " + what);
        FUZZ_CHECK(!fs::exists(scratch.Root / "PWNED"), "the canary was made: " + what);
        FUZZ_CHECK(ReadWhole(scratch.Root / "velk-keep") == "keep\n", "the file to keep changed: " + what);
    }
    return 0;
}
