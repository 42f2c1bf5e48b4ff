// File names given to the shell as $1: the reference each "~" becomes, the templates
// refused, and the lines run through every real shell installed over random hostile
// names, checked against outputs written down per template.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/name_quoting.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/shell_run.hpp"

namespace fs = std::filesystem;

namespace {

TEST(BuildCommandLine, WritesEachMarkAsAReferenceForItsPlace) {
    const struct {
        std::string commandTemplate, name, line;
    } cases[] = {
        {"TYPE ~", "FOO.TXT", "TYPE \"${1}\" "},
        {"cp ~ ~.bak", "a", "cp \"${1}\"  \"${1}\" .bak"},  // one blank after each, as the name text has
        {"ls", "x", "ls"},
        {"cat \"~\"", "a", "cat \"${1}\""},  // no blank inside the user's quotes
        {"cat '~'", "a", "cat ''\"${1}\"''"},
        {"cat $'~'", "a", "cat $''\"${1}\"$''"},
        {"echo ~", "-rf", "echo ./\"${1}\" "},  // "./" only where the name begins a word
        {"echo '~' \"~\"", "-rf", "echo './'\"${1}\"'' \"./${1}\""},
        {"echo pre~ \"pre~\"", "-rf", "echo pre\"${1}\"  \"pre${1}\""},
        {"vi ~", "+!touch PWNED", "vi ./\"${1}\" "},  // vi, less, more run a "+" word as a command
        {"echo $~ \"$~\" =~", "a", "echo \\$\"${1}\"  \"\\$${1}\" \\=\"${1}\" "},
        {"echo \\~ \"\\~\"", "a", "echo \"${1}\"  \"\\\\${1}\""},
        {"echo \"$#~\" $x~", "a", "echo \"$#\"\"${1}\" $x\"${1}\" "},
        {"echo ${x:-~} \"${x:-~}\"", "a", "echo ${x:-\"${1}\"} \"${x:-${1}}\""},
        {"echo # ~", "a", "echo # \"${1}\" "},
        {"echo `echo ~` \"`echo ~`\"", "a", "echo `echo \"\\${1}\" ` \"`echo \\\"\\${1}\\\" `\""},
        {"echo `echo \\`echo ~\\``", "a", "echo `echo \\`echo \"\\\\\\${1}\" \\``"},
        {"echo $(echo ~)", "a", "echo $(echo \"${1}\" )"},
        {"echo '$((1))' ${x:-1} *.[ch] ~", "a", "echo '$((1))' ${x:-1} *.[ch] \"${1}\" "},
        {"x=a[']'~", "a", "x=a[']'\"${1}\" "},  // a pattern, not a subscript: its quotes count
    };
    for (const auto& c : cases) {
        const std::optional<CommandLine> line = BuildCommandLine(c.commandTemplate, c.name);
        ASSERT_TRUE(line.has_value()) << c.commandTemplate;
        EXPECT_EQ(line->Line, c.line) << c.commandTemplate;
    }
}

TEST(BuildCommandLine, ShowsTheNameItselfWhereEachMarkStood) {
    const std::optional<CommandLine> line = BuildCommandLine("cp ~ \"~.bak\" '~'", "it's \"x\"\n");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->Shown, "cp it's \"x\"\n  \"it's \"x\"\n.bak\" 'it's \"x\"\n'");
    // Text put in is not searched again.
    EXPECT_EQ(BuildCommandLine("echo ~", "a~b")->Shown, "echo a~b ");
    const std::string longName(200, 'n');
    EXPECT_EQ(BuildCommandLine("rm ~", longName)->Shown.size(), 3 + 200 + 1u);
    EXPECT_EQ(BuildCommandLine("rm ~", longName)->Line, "rm \"${1}\" ");
}

TEST(BuildCommandLine, RefusesTemplatesThatCouldReadTheNameAsCode) {
    const char* refused[] = {
        // Arithmetic, subscripts and declarations anywhere: $1 or a variable set from it
        // could reach them.
        "echo $((~))",
        "echo $((1+2)) ~",
        "((~))",
        "echo $[~]",
        "a[~]=1",
        "a[1]=2; echo ~",
        "echo $x[~]",
        "echo ${x:~}",
        "echo ${x:1} ~",
        "echo ${~}",
        "echo ${x[~]}",
        "echo ${#~}",
        "echo ${!x} ~",
        "echo ${(e)x:-~}",
        "echo ${x@P} ~",
        "let x=~",
        "${x}let x=~",
        "$(:)let x=~",
        "x=~; typeset -i x",
        "declare -i x=~",
        "[[ ~ -eq 1 ]]",
        // Words read again, or where no reference can stand.
        "echo hi >&~",
        "echo hi >& \"~\"",
        "cat <&~ 2>&1",
        // A here-document: its body would need line breaks, which the prompt cannot take.
        "cat <<'E'\n~\nE",
        "cat <<E\n~\nE",
        "cat <<~",
        "cat <<`x`\n~\n`x`",
        // Places the shells read differently.
        "echo \"$(case a in a) echo ~;; esac)\"",
        "echo $$'~'",
        "echo x(#~",
        "echo *(e:\"~\":)",  // zsh runs a glob qualifier's (e:...:) as code
        "f() { echo ~; }",
        "repeat ~ echo",
        "alias x=~\nx",
        "PS4=~; set -x; :",  // the prompt's value is expanded again
        "BASH_ENV=~ bash -c :",
        "echo $'\\'' ~",
        "echo $'\\~'",
        "echo \"${x#'}'}\" ~",
        "echo \"${x:-\"~\"}\"",
        "echo \"${x:-`echo ~`}\"",
        "echo `echo \"~`\"",
        "echo \"~",
    };
    for (const char* t : refused) EXPECT_FALSE(BuildCommandLine(t, "a").has_value()) << t;
}

// ---- the lines through real shells ----------------------------------------------------

using Shell = PosixShell;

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

bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xc2)) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += length;
    }
    return true;
}

std::string Dotted(const std::string& name) {
    return (name.front() == '-' || name.front() == '+' ? "./" : "") + name;
}

// One template and its expected output for a name, written from what the template means.
struct TemplateRow {
    std::string Template;
    std::function<std::string(const std::string& name, const Shell& shell)> Expected;
};

// "out" prints each word on a line of its own; fd 3 is the script's output, for the
// commands inside substitutions.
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
        {"x=abc; out $x~ \"$x~\" \"$#~\"", [](N n, S) { return "abc" + n + "\nabc" + n + "\n1" + n + "\n"; }},
        {"out ${y:-~} \"${y:-~}\" ${y:-\"~\"} ${y:-pre~} \"a${y:-~}b\"",
         [](N n, S) {
             return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\npre" + n + "\na" + n + "b\n";
         }},
        {"case ~ in ~) out ~;; esac", [](N n, S) { return Dotted(n) + "\n"; }},
        {"x=a[']'~; out \"$x\"", [](N n, S) { return "a[]" + n + "\n"; }},
        {": `out ~ '~' \"~\" >&3`",
         [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {": \"`out ~ '~' \"~\" >&3`\"",
         [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {": `: \\`out ~ $~ >&3\\``", [](N n, S) { return Dotted(n) + "\n$" + n + "\n"; }},
        {": \"`: \\\"\\`out ~ '~' >&3\\`\\\"`\"", [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {": $(out ~ '~' \"~\" >&3) \"$(out ~ \"$~\" >&3)\"",
         [](N n, S) {
             return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n$" + n + "\n";
         }},
        {"out ~ 2>/dev/null >&3 ~", [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n"; }},
        {"out \"${y:-$(out ~ \"~\" >&3)}\" ${y:-$(out '~' >&3)}",
         [](N n, S) { return Dotted(n) + "\n" + Dotted(n) + "\n" + Dotted(n) + "\n\n"; }},
        {"echo listed # ~", [](N, S) { return std::string("listed\n"); }},
        {"out x`: # ~`", [](N, S) { return std::string("x\n"); }},
        {"out $'~' $'\\t~'",
         [](N n, S s) {
             return s.KnowsAnsiQuotes ? Dotted(n) + "\n\t" + n + "\n"
                                      : "$" + Dotted(n) + "$\n$\\t" + n + "$\n";
         }},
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
        "a\\';touch PWNED;#.txt",
        "x;touch PWNED;.txt",
        "$(touch PWNED)",
        "`touch PWNED`",
        "'; touch PWNED; '",
        "\"; touch PWNED; \"",
        "x[$(touch PWNED)]",
        "x$(touch PWNED).txt",
        "E",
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

// One shell process: a row's line run for a batch of names, each in turn as $1, as
// "COMSPEC -c LINE velk NAME" has it.
struct Batch {
    const Shell* Over;
    std::size_t Row;
    std::vector<std::string> Names;
};

std::string BatchScript(const Shell& shell, const std::string& line) {
    // mksh's printf is no builtin; posh has only the program.
    std::string script = shell.Label == "mksh" ? "out() { for a in \"$@\"; do print -r -- \"$a\"; done; }\n"
                                               : "out() { printf '%s\\n' \"$@\"; }\n";
    return script + "exec 3>&1\nunset y\nfor n in \"$@\"; do\nset -- \"$n\"\n" + line + "\ndone\n";
}

// What went wrong in one batch, empty when nothing did.
std::string RunBatch(const Batch& batch, const TemplateRow& row) {
    const ScratchFolder work("velk-quoting"), canary("velk-canary");
    const Shell& shell = *batch.Over;
    const std::optional<CommandLine> line = BuildCommandLine(row.Template, batch.Names.front());
    if (!line) return shell.Label + ": refused " + row.Template;
    std::string expected;
    std::vector<std::size_t> starts;
    for (const std::string& name : batch.Names) {
        // The line depends on the name only by a leading "-" or "+".
        if (BuildCommandLine(row.Template, name)->Line != line->Line) return "lines differ for " + Hex(name);
        starts.push_back(expected.size());
        expected += row.Expected(name, shell);
    }
    std::vector<std::string> words = shell.Command;
    words.insert(words.end(), {"-c", BatchScript(shell, line->Line), "velk"});
    words.insert(words.end(), batch.Names.begin(), batch.Names.end());
    const GroupRun run = RunInGroup(words, canary.Root(), work.Root() / "out", work.Root() / "err", 240);

    std::string problems;
    if (run.TimedOut || run.LeftProcesses)
        problems += shell.Label + ": " + row.Template + " hung or left processes\n";
    const std::string output = ReadWhole(work.Root() / "out");
    if (output != expected) {
        const auto diff = std::mismatch(output.begin(), output.end(), expected.begin(), expected.end());
        const std::size_t at = static_cast<std::size_t>(diff.second - expected.begin());
        const std::size_t i =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        problems += shell.Label + ": template " + row.Template + "\nname " + Hex(batch.Names[i]) + "\nline " +
                    line->Line + "\nexpected " + Hex(expected.substr(starts[i], 80)) + "\ngot      " +
                    Hex(output.substr(std::min(starts[i], output.size()), 80)) + "\n";
    }
    const std::string errors = ReadWhole(work.Root() / "err");
    if (!errors.empty()) problems += shell.Label + ": " + row.Template + ": " + errors.substr(0, 500) + "\n";
    // Anything that appeared in the folder the commands ran in was made by a name.
    if (!fs::is_empty(canary.Root()))
        problems += shell.Label + ": " + row.Template + " made " +
                    fs::directory_iterator(canary.Root())->path().filename().string() + "\n";
    return problems;
}

TEST(NamesThroughShells, EveryTemplateGivesTheCommandEveryNameExactlyAndRunsNothingElse) {
    std::vector<std::string> missing;
    const std::vector<Shell> shells = InstalledPosixShells(&missing);
    for (const auto& m : missing) std::cout << "[ SKIPPED  ] " << m << " is not installed\n";
    ASSERT_FALSE(shells.empty());
    const std::vector<TemplateRow> rows = TemplateTable();
    const std::vector<std::string> names = HostileNames(2000);
    const std::size_t fixedNames = names.size() - 2000;

    std::vector<Batch> batches;
    for (const Shell& shell : shells) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A process for each name (substitutions, cat, posh's printf) is costly: those
            // rows take every fixed name and a quarter of the rest.
            const std::string& t = rows[r].Template;
            const bool forks = t.find('`') != std::string::npos || t.find("$(") != std::string::npos ||
                               t.find("cat") != std::string::npos || shell.Label == "posh";
            // A name that begins with "-" or "+" gets another line: batches of one kind each.
            for (const bool dashed : {false, true}) {
                Batch batch{&shell, r, {}};
                std::size_t bytes = 0;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (forks && i >= fixedNames && i % 4 != 0) continue;
                    if ((names[i].front() == '-' || names[i].front() == '+') != dashed) continue;
                    // yash turns an argument that is no text in its locale into an empty one.
                    if (shell.Label == "yash" && !IsUtf8(names[i])) continue;
                    batch.Names.push_back(names[i]);
                    bytes += names[i].size() + 1;
                    if (bytes > 64 * 1024) {
                        batches.push_back(batch);
                        batch.Names.clear();
                        bytes = 0;
                    }
                }
                if (!batch.Names.empty()) batches.push_back(batch);
            }
        }
    }
    // The batches share out among a few threads.
    std::atomic<std::size_t> next{0};
    std::vector<std::string> problems(batches.size());
    std::vector<std::thread> workers;
    const unsigned threadCount = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned t = 0; t < threadCount; ++t)
        workers.emplace_back([&] {
            for (std::size_t b = next++; b < batches.size(); b = next++)
                problems[b] = RunBatch(batches[b], rows[batches[b].Row]);
        });
    for (std::thread& worker : workers) worker.join();
    for (const std::string& p : problems) EXPECT_EQ(p, "");
}

// The examples each through "shell -c LINE velk NAME", as the interpreter is started for
// a file.
TEST(NamesThroughShells, ExamplesThatOnceRanCodeNowReadAsText) {
    const struct {
        std::string commandTemplate, name, expected;
    } cases[] = {
        {"echo price: $~", "abc", "price: $abc\n"},
        {"printf '%s\\n' pre~", "-rf.txt", "pre-rf.txt\n"},
        {"printf '%s\\n' ~", "=printf", "=printf\n"},
        {"echo listed # ~", "x\ntouch PWNED\n#.txt", "listed\n"},
        {"printf '%s\\n' price: $~", "y\\';touch PWNED;#.txt", "price:\n$y\\';touch PWNED;#.txt\n"},
        {"printf '%s\\n' \"${x:-~}\"", "a b", "a b\n"},
        {"printf '%s\\n' \"`printf %s ~`\"", "\"{,}", "\"{,}\n"},
        {"printf '%s\\n' \"$(printf %s \"~\")\"", "x;touch PWNED;.txt", "x;touch PWNED;.txt\n"},
        {"x=a[']'~; printf '%s\\n' \"$x\"", "x;touch PWNED;.txt", "a[]x;touch PWNED;.txt\n"},
        {"wc -c ~", "a\\';touch PWNED;#.txt", ""},
        {"echo hi >\"~\"; cat <~", "x$(touch PWNED).txt", "hi\n"},
    };
    std::vector<std::string> missing;
    for (const Shell& shell : InstalledPosixShells(&missing)) {
        for (const auto& c : cases) {
            const ScratchFolder work("velk-quoting"), canary("velk-canary");
            const std::optional<CommandLine> line = BuildCommandLine(c.commandTemplate, c.name);
            ASSERT_TRUE(line.has_value()) << c.commandTemplate;
            std::vector<std::string> words = shell.Command;
            words.insert(words.end(), {"-c", line->Line, "velk", c.name});
            EXPECT_FALSE(
                RunInGroup(words, canary.Root(), work.Root() / "out", work.Root() / "err", 60).LeftProcesses);
            const std::string what = shell.Label + ": " + c.commandTemplate + " on " + Hex(c.name);
            if (c.expected.empty())
                EXPECT_NE(ReadWhole(work.Root() / "err"), "") << what;  // wc: no such file
            else
                EXPECT_EQ(ReadWhole(work.Root() / "out"), c.expected) << what;
            for (const auto& entry : fs::directory_iterator(canary.Root()))
                EXPECT_EQ(entry.path().filename().string(), c.name) << what;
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

// The whole way: hostile names on a fixture drive, all tagged, one command per file,
// through each shell of the family as COMSPEC, and through /bin/sh when COMSPEC is unset
// and SHELL names a shell outside it (fish and tcsh read the command otherwise).
TEST(NamesThroughShells, TaggedFilesWithHostileNamesRunTheCommandAsTyped) {
    const std::vector<std::string> corpus = {
        "plain.txt",
        "with blank",
        "it's",
        "a;touch PWNED",
        "a\\';touch PWNED;#.txt",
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
    struct Interpreter {
        std::string Label, Comspec, Shell;
    };
    std::vector<Interpreter> interpreters;
    std::vector<std::string> missing;
    for (const Shell& shell : InstalledPosixShells(&missing))
        if (shell.Command.size() == 1) interpreters.push_back({shell.Label, shell.Command[0], ""});
    for (const char* other : {"fish", "tcsh"}) {
        const std::string path = FindProgram(other);
        if (path.empty())
            std::cout << "[ SKIPPED  ] " << other << " is not installed\n";
        else
            interpreters.push_back({std::string(other) + " as SHELL", "", path});  // an empty COMSPEC is none
    }
    for (const Interpreter& interpreter : interpreters) {
        const ScratchFolder root("velk-inject");
        const fs::path& base = root.Root();
        fs::create_directories(base / "drive/sub");
        std::string expected;
        for (const auto& name : corpus) {
            std::ofstream(base / "drive/sub" / name) << "x";
            // yash turns an argument that is no text in its locale into an empty one.
            expected += (interpreter.Label == "yash" && !IsUtf8(name) ? "" : Dotted(name)) + "\n";
        }
        Scenario scenario;
        scenario.Words = {"*.*"};
        scenario.Environment = {{"VELK_DRIVES", root.Setting("C=@/drive")},
                                {"COMSPEC", interpreter.Comspec},
                                {"SHELL", interpreter.Shell}};
        scenario.WorkingDirectory = (base / "drive").string();
        scenario.Keys = {CharKey('T'), KeyEnter};
        // print -r is mksh's printf; the others have printf built in (or as a program).
        const std::string print = interpreter.Label == "mksh" ? "print -r -- " : "printf '%s\\n' ";
        const auto typed = TypeText(print + "~ >> " + (base / "LOG").string());
        scenario.Keys.insert(scenario.Keys.end(), typed.begin(), typed.end());
        scenario.Keys.insert(scenario.Keys.end(), {KeyEnter, KeySpace, KeyEsc});
        const ScenarioResult result = RunScenario(scenario);

        const std::string& label = interpreter.Label;
        EXPECT_EQ(result.ExitCode, 0) << label;
        // Sorted lines: the list order is the walk's, the bytes of every name must be exact.
        EXPECT_EQ(SortedLines(ReadWhole(base / "LOG")), SortedLines(expected)) << label;
        EXPECT_FALSE(fs::exists(base / "drive/sub/PWNED")) << label;
        for (const auto& name : corpus) EXPECT_TRUE(fs::exists(base / "drive/sub" / name)) << name;
    }
}

}  // namespace
