// File names put into shell command lines: the quoting rules, the places where no
// quoting can help, and the lines run through every real shell installed over random
// hostile names, checked against outputs written down per template.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/name_quoting.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"

namespace fs = std::filesystem;

namespace {

TEST(QuotedName, QuotesEverythingButPlainNames) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"FOO.TXT", "FOO.TXT"},
        {"a_b+c-d,e@f%g:i", "a_b+c-d,e@f%g:i"},
        {"a=b", "'a=b'"},  // an assignment, were it plain
        {"=ls", "'=ls'"},  // zsh's =command
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"-rf", "./-rf"},
        {"-a b", "'./-a b'"},
        {"~user", "'~user'"},
        {"line\nbreak", "'line\nbreak'"},
        {"bad\xff", "'bad\xff'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotedName(c.name), c.expected) << c.name;
}

TEST(BuildCommandLine, ReplacesEachMarkOnceWithTheNameTextForItsPlace) {
    const struct {
        std::string commandTemplate, name, expected;
    } cases[] = {
        {"TYPE ~", "FOO.TXT", "TYPE FOO.TXT "},
        {"cp ~ ~.bak", "a", "cp a  a .bak"},
        {"echo ~", "a~b", "echo 'a~b' "},  // text put in is not searched again
        {"ls", "x", "ls"},
        {"cat \"~\"", "FOO.TXT", "cat \"FOO.TXT\""},  // no blank inside the user's quotes
        {"cat '~'", "it's", "cat 'it'\\''s'"},
        {"echo pre~", "-rf.txt", "echo pre-rf.txt "},  // "./" only where the name begins a word
        {"echo '~'", "-rf", "echo './-rf'"},
        {"echo $~", "abc", "echo '$abc' "},  // the user's "$" becomes part of the quoted text
        {"echo \"$~\"", "abc", "echo \"\\$abc\""},
        {"echo =~", "ls", "echo '=ls' "},
        {"echo \\~", "a b", "echo 'a b' "},
        {"echo # ~", "a\nb", "echo # a?b "},
        {"echo `echo ~`", "a$b", "echo `echo 'a\\$b' `"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildCommandLine(c.commandTemplate, c.name), c.expected) << c.commandTemplate;
    const std::string longName(200, 'n');
    EXPECT_EQ(BuildCommandLine("rm ~", longName)->size(), 3 + 200 + 1u);
}

TEST(BuildCommandLine, RefusesMarksWhereNoQuotingMakesANameLiteral) {
    const char* refused[] = {
        "echo $((~))",
        "echo $(( 1 + ~ ))",
        "((~))",
        "echo $[~]",
        "a[~]=1",
        "echo $x[~]",
        "echo ${x:~}",
        "echo ${~}",
        "echo ${x[~]}",
        "echo ${#~}",
        "echo $(( $(echo ~) ))",
        "echo $(( ')' + ~ ))",    // the quoted ")" does not end the arithmetic
        "echo $'\\'' ~",          // dash ends $'\' where the others read on
        "echo \"${x#'}'}\" ~",    // bash reads ' as a quote there, the others do not
        "echo \"${x:-\"~\"}\"",   // bash's brace expansion reads the inner quotes as unquoted
        "echo \"`echo \"~\"`\"",  // and the same in "` `"
    };
    for (const char* t : refused) EXPECT_FALSE(BuildCommandLine(t, "a").has_value()) << t;
    // Where the arithmetic has ended, a mark is an ordinary word again.
    EXPECT_EQ(BuildCommandLine("echo $((1+(2))) ~", "a"), "echo $((1+(2))) a ");
    EXPECT_EQ(BuildCommandLine("echo ${x:-1} ~", "a"), "echo ${x:-1} a ");
    // In $'...' only names that read the same to shells with and without that form.
    EXPECT_EQ(BuildCommandLine("echo $'~'", "a b"), "echo $'a b'");
    EXPECT_FALSE(BuildCommandLine("echo $'~'", "a\\n").has_value());
    EXPECT_FALSE(BuildCommandLine("echo $'~'", "it's").has_value());
    EXPECT_FALSE(BuildCommandLine("echo $'\\~'", "a").has_value());
}

// ---- the lines through real shells ----------------------------------------------------

struct Shell {
    std::string Label;
    std::vector<std::string> Command;  // program and the words before the script
    bool KnowsAnsiQuotes;              // reads $'...' with escapes
};

std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/bin/", "/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::vector<Shell> InstalledShells(std::vector<std::string>& missing) {
    const struct {
        const char* label;
        const char* program;
        const char* word;
        bool ansi;
    } known[] = {
        {"sh", "sh", nullptr, false},    {"dash", "dash", nullptr, false},
        {"bash", "bash", nullptr, true}, {"zsh", "zsh", nullptr, true},
        {"mksh", "mksh", nullptr, true}, {"busybox ash", "busybox", "ash", true},
    };
    std::vector<Shell> shells;
    for (const auto& k : known) {
        const std::string path = FindProgram(k.program);
        if (path.empty()) {
            missing.push_back(k.label);
            continue;
        }
        Shell shell{k.label, {path}, k.ansi};
        if (k.word != nullptr) shell.Command.emplace_back(k.word);
        // /bin/sh may be any shell: ask it whether it knows $'...'.
        if (shell.Label == "sh") shell.KnowsAnsiQuotes = false;
        shells.push_back(shell);
    }
    return shells;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Hex(std::string_view bytes) {
    std::string hex;
    char cell[4];
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02x ", c);
        hex += cell;
    }
    return hex;
}

// Runs the shell with extra words in folder, stdout and stderr to files.
void RunShell(const Shell& shell, const std::vector<std::string>& words, const fs::path& folder,
              const fs::path& out, const fs::path& err) {
    std::vector<std::string> argv = shell.Command;
    argv.insert(argv.end(), words.begin(), words.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || errors < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(input, 0);
        dup2(output, 1);
        dup2(errors, 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string Dotted(const std::string& name) { return (name.front() == '-' ? "./" : "") + name; }

bool HasAnsiSpecial(const std::string& name) { return name.find_first_of("\\'") != std::string::npos; }

// One template: its expected output for a name, written from what the template means,
// and whether a name must be refused there.
struct TemplateRow {
    std::string Template;
    std::function<std::string(const std::string& name, const Shell& shell)> Expected;
    std::function<bool(const std::string& name)> Refused = [](const std::string&) { return false; };
};

// "out" prints each word on a line of its own (a function: mksh's printf is no builtin);
// fd 3 is the script's output, for the commands inside substitutions.
std::vector<TemplateRow> TemplateTable() {
    using N = const std::string&;
    using S = const Shell&;
    return {
        {"out ~", [](N n, S) { return Dotted(n) + "\n"; }},
        {"out '~'", [](N n, S) { return Dotted(n) + "\n"; }},
        {"out \"~\"", [](N n, S) { return Dotted(n) + "\n"; }},
        {"out \\~", [](N n, S) { return Dotted(n) + "\n"; }},
        {"out \"\\~\"", [](N n, S) { return "\\" + n + "\n"; }},
        {"out ~~ '~'\"~\"~",
         [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + n + n + "\n"; }},
        {"out pre~ pre\"~\"post pre'~'",
         [](N n, S) { return "pre" + n + "\npre" + n + "post\npre" + n + "\n"; }},
        {"out $~ \"$~\" =~", [](N n, S) { return "$" + n + "\n$" + n + "\n=" + n + "\n"; }},
        {"x=abc; out $x~ \"$x~\"", [](N n, S) { return "abc" + n + "\nabc" + n + "\n"; }},
        {"out ${y:-~} \"${y:-~}\" ${y:-\"~\"} ${y:-pre~}",
         [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\npre" + n + "\n"; }},
        {": `out ~ '~' \"~\" >&3`",
         [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {": \"`out ~ '~' >&3`\"", [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {": `: \\`out ~ $~ >&3\\``", [](N n, S) { return Dotted(n) + "\n$" + n + "\n"; }},
        {": \"`: \\\"\\`out ~ '~' >&3\\`\\\"`\"", [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {": $(out ~ '~' \"~\" >&3) \"$(out ~ \"$~\" >&3)\"",
         [](N n, S) {
             return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n$" + n + "\n";
         }},
        {"echo listed # ~", [](N, S) { return std::string("listed\n"); }},
        {"out x`: # ~`", [](N, S) { return std::string("x\n"); }},
        {"out $'~' $'\\t~'",
         [](N n, S s) {
             return s.KnowsAnsiQuotes ? Dotted(n) + "\n\t" + n + "\n" : "$" + Dotted(n) + "\n$\\t" + n + "\n";
         },
         HasAnsiSpecial},
    };
}

// Names of bytes 1-255: every single byte, the examples that once ran code, and random
// ones rich in what shells act on.
std::vector<std::string> HostileNames(std::size_t randomCount) {
    std::vector<std::string> names = {
        "abc",
        "-rf.txt",
        "=printf",
        "a b",
        "\"{,}",
        "x\ntouch PWNED\n#.txt",
        "y\\';touch PWNED;#.txt",
        "$(touch PWNED)",
        "`touch PWNED`",
        "'; touch PWNED; '",
        "\"; touch PWNED; \"",
        "x[$(touch PWNED)]",
        std::string(255, '\''),
        std::string(255, '\\'),
        std::string(255, '\n'),
        std::string(255, '`'),
    };
    for (int b = 1; b < 256; ++b) names.emplace_back(1, static_cast<char>(b));
    const std::string special = "'\"\\$`#~=-;&|()<>{}[]*?! \t\n%:,@^+./\x01\x7f\x83\xff";
    std::mt19937 random(20240611);
    for (std::size_t i = 0; i < randomCount; ++i) {
        const unsigned kind = random() % 10;
        const std::size_t length = kind < 6   ? 1 + random() % 8
                                   : kind < 9 ? 9 + random() % 32
                                              : 41 + random() % 215;
        std::string name;
        for (std::size_t j = 0; j < length; ++j) {
            const unsigned pick = random() % 4;
            char c = 0;
            if (j == 0 && pick == 0)
                c = "-=~#"[random() % 4];
            else if (pick < 2)
                c = special[random() % special.size()];
            else if (pick == 2)
                c = static_cast<char>(1 + random() % 255);
            else
                c = static_cast<char>('a' + random() % 26);
            name += c;
        }
        names.push_back(name);
    }
    return names;
}

struct ScriptCase {
    std::size_t Row;
    std::string Name;
    std::size_t ExpectedStart;
};

TEST(NamesThroughShells, EveryTemplateReadsEveryNameLiterallyAndRunsNothingElse) {
    std::vector<std::string> missing;
    const std::vector<Shell> shells = InstalledShells(missing);
    for (const auto& m : missing) std::cout << "[ SKIPPED  ] " << m << " is not installed\n";
    ASSERT_FALSE(shells.empty());
    const std::vector<TemplateRow> rows = TemplateTable();
    const std::vector<std::string> names = HostileNames(2000);
    const std::size_t fixedNames = names.size() - 2000;

    for (const Shell& shell : shells) {
        const ScratchFolder work("velk-quoting"), canary("velk-canary");
        std::string script = shell.Label == "mksh"
                                 ? "out() { for a in \"$@\"; do print -r -- \"$a\"; done; }\n"
                                 : "out() { printf '%s\\n' \"$@\"; }\n";
        script += "exec 3>&1\nunset y\n";
        std::string expected;
        std::vector<ScriptCase> cases;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A substitution costs a process: those rows take every fixed name, a quarter of the rest.
            const std::string& t = rows[r].Template;
            const bool forks = t.find('`') != std::string::npos || t.find("$(") != std::string::npos;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (forks && i >= fixedNames && i % 4 != 0) continue;
                const std::string& name = names[i];
                const std::optional<std::string> line = BuildCommandLine(rows[r].Template, name);
                if (rows[r].Refused(name)) {
                    EXPECT_FALSE(line.has_value()) << rows[r].Template << " took " << Hex(name);
                    continue;
                }
                ASSERT_TRUE(line.has_value()) << rows[r].Template << " refused " << Hex(name);
                cases.push_back({r, name, expected.size()});
                script += *line + "\n";
                expected += rows[r].Expected(name, shell);
            }
        }
        std::ofstream(work.Root() / "script", std::ios::binary) << script;
        RunShell(shell, {(work.Root() / "script").string()}, canary.Root(), work.Root() / "out",
                 work.Root() / "err");

        const std::string output = ReadWhole(work.Root() / "out");
        if (output != expected) {
            const auto diff = std::mismatch(output.begin(), output.end(), expected.begin(), expected.end());
            const std::size_t at = static_cast<std::size_t>(diff.second - expected.begin());
            auto c = std::upper_bound(cases.begin(), cases.end(), at,
                                      [](std::size_t a, const ScriptCase& s) { return a < s.ExpectedStart; });
            if (c != cases.begin()) --c;
            ADD_FAILURE() << shell.Label << ": template " << rows[c->Row].Template << "\nname "
                          << Hex(c->Name) << "\nline "
                          << Hex(*BuildCommandLine(rows[c->Row].Template, c->Name)) << "\nexpected "
                          << Hex(expected.substr(c->ExpectedStart, 80)) << "\ngot      "
                          << Hex(output.substr(std::min(c->ExpectedStart, output.size()), 80));
        }
        EXPECT_EQ(ReadWhole(work.Root() / "err").substr(0, 2000), "") << shell.Label;
        // Anything that appeared in the folder the commands ran in was made by a name.
        EXPECT_TRUE(fs::is_empty(canary.Root()))
            << shell.Label << ": " << fs::directory_iterator(canary.Root())->path();
    }
}

// The examples each through "shell -c", as the interpreter is started for a command.
TEST(NamesThroughShells, ExamplesThatOnceRanCodeNowReadAsText) {
    const struct {
        std::string commandTemplate, name, expected;
    } cases[] = {
        {"echo price: $~", "abc", "price: $abc\n"},
        {"printf '%s\\n' pre~", "-rf.txt", "pre-rf.txt\n"},
        {"printf '%s\\n' ~", "=printf", "=printf\n"},
        {"echo listed # ~", "x\ntouch PWNED\n#.txt", "listed\n"},
        {"echo listed # ~", "y\\';touch PWNED;#.txt", "listed\n"},
        {"printf '%s\\n' price: $~", "y\\';touch PWNED;#.txt", "price:\n$y\\';touch PWNED;#.txt\n"},
        {"printf '%s\\n' \"${x:-~}\"", "a b", "a b\n"},
        {"printf '%s\\n' \"`printf %s ~`\"", "\"{,}", "\"{,}\n"},
    };
    std::vector<std::string> missing;
    for (const Shell& shell : InstalledShells(missing)) {
        for (const auto& c : cases) {
            const ScratchFolder work("velk-quoting"), canary("velk-canary");
            const std::optional<std::string> line = BuildCommandLine(c.commandTemplate, c.name);
            ASSERT_TRUE(line.has_value()) << c.commandTemplate;
            RunShell(shell, {"-c", *line}, canary.Root(), work.Root() / "out", work.Root() / "err");
            const std::string what = shell.Label + ": " + c.commandTemplate + " on " + Hex(c.name);
            EXPECT_EQ(ReadWhole(work.Root() / "out"), c.expected) << what;
            EXPECT_EQ(ReadWhole(work.Root() / "err"), "") << what;
            EXPECT_TRUE(fs::is_empty(canary.Root())) << what;
        }
    }
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The whole way: hostile names on a fixture drive, all tagged, one command per file.
TEST(NamesThroughShells, TaggedFilesWithHostileNamesRunTheCommandAsTyped) {
    const std::vector<std::string> corpus = {
        "plain.txt",
        "with blank",
        "it's",
        "a;touch PWNED",
        "$(touch PWNED)",
        "`touch PWNED`",
        "new\nline",
        "-n",
        "*",
        "~",
        "=ls",
        "caf\xc3\xa9 \xe2\x94\x80",
        "bad\xff\xfe",
        "back\\slash",
    };
    std::vector<std::string> missing;
    for (const Shell& shell : InstalledShells(missing)) {
        if (shell.Command.size() != 1) continue;  // COMSPEC names one program
        const ScratchFolder root("velk-inject");
        const fs::path& base = root.Root();
        fs::create_directories(base / "drive/sub");
        std::string expected;
        for (const auto& name : corpus) {
            std::ofstream(base / "drive/sub" / name) << "x";
            expected += Dotted(name) + "\n";
        }
        Scenario scenario;
        scenario.Words = {"*.*"};
        scenario.Environment = {{"VELK_DRIVES", root.Setting("C=@/drive")}, {"COMSPEC", shell.Command[0]}};
        scenario.WorkingDirectory = (base / "drive").string();
        scenario.Keys = {CharKey('T'), KeyEnter};
        // print -r is mksh's printf; the others have printf built in.
        const std::string print = shell.Label == "mksh" ? "print -r -- " : "printf '%s\\n' ";
        const auto typed = TypeText(print + "~ >> " + (base / "LOG").string());
        scenario.Keys.insert(scenario.Keys.end(), typed.begin(), typed.end());
        scenario.Keys.insert(scenario.Keys.end(), {KeyEnter, KeySpace, KeyEsc});
        const ScenarioResult result = RunScenario(scenario);

        EXPECT_EQ(result.ExitCode, 0) << shell.Label;
        // Sorted lines: the list order is the walk's, the bytes of every name must be exact.
        EXPECT_EQ(SortedLines(ReadWhole(base / "LOG")), SortedLines(expected)) << shell.Label;
        EXPECT_FALSE(fs::exists(base / "drive/sub/PWNED")) << shell.Label;
        for (const auto& name : corpus) EXPECT_TRUE(fs::exists(base / "drive/sub" / name)) << name;
    }
}

}  // namespace
