// The whole program, headless, with random key scripts on a small hostile tree (names
// with line breaks, escape sequences, invalid UTF-8, a leading "-", a FIFO, links). The
// command interpreter is /bin/true, so no command changes a file. Oracles:
// - the "Files found:" count never changes while the program runs (nothing removes a
//   file, so no refresh may drop an entry);
// - Esc keys after any script end the program with exit code 0 before the keys run out;
// - the terminal is given back whenever full-screen mode was entered.
// The sanitizers catch crashes, leaks and undefined behaviour.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "support/fifo.hpp"
#include "support/in_process.hpp"

namespace fs = std::filesystem;
using platform::PcKey;

namespace {

// The working folder of every run, removed when the fuzzer ends. Kept on the heap so
// that it still exists when the exit handler runs.
const fs::path& WorkFolder() {
    static const fs::path* folder = [] {
        fs::path name;
        std::random_device seed;
        do {
            name = fs::current_path() / ("velk-program-fuzz-" + std::to_string(seed()));
        } while (!fs::create_directory(name));
        auto* path = new fs::path(name);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkFolder(), ignored);
        });
        return path;
    }();
    return *folder;
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Two drives, made anew for every run: a dump may have added files.
void MakeDrives(const fs::path& root) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    const fs::path c = root / "c", d = root / "d";
    fs::create_directories(c / "SUB" / "deep");
    fs::create_directories(c / ".hidden");
    fs::create_directories(d / "empty");
    WriteFile(c / "README.TXT", "first line\r\nsecond\ttab\nthird\rfourth\x1a after the end");
    WriteFile(c / "x\ntouch PWNED\n#.txt", "a name with line breaks\n");
    WriteFile(c / "\x1b[2J\x1b]0;title\x07.txt", "escape sequences in the name\n");
    WriteFile(c / "\xff\xfe invalid.txt", std::string(600, 'w') + "\n" + std::string(3000, '\x01'));
    WriteFile(c / "-rf.txt", "");
    WriteFile(c / "SUB" / "a b.TXT", "spaces\n");
    WriteFile(c / "SUB" / "deep" / "$HOME;`x`.txt", "\x1b[31mred\x1b[0m\n");
    WriteFile(c / ".hidden" / "inside.txt", "hidden\n");
    WriteFile(c / ".profile", "dot file\n");
    if (!MakeFifo(c / "pipe.txt")) fuzz::Fail("no FIFO");
    fs::create_symlink("/", c / "root-link", ignored);
    fs::create_symlink(c / "README.TXT", c / "link.txt", ignored);
    WriteFile(d / "INDEX.TXT", "drive d\n");
    WriteFile(d / "=ls", "");
    WriteFile(d / "empty" / "~.txt", "tilde\n");
    fs::permissions(d / "INDEX.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Keys: a third are the keys the browser, viewer and line editor act on; the rest are
// characters (typed text) and extended keys of any scan code. Never Ctrl-C, the break.
PcKey KeyFor(std::uint8_t byte) {
    static const PcKey acting[] = {
        KeyUp,        KeyDown,      KeyPgUp,      KeyPgDn,      KeyHome,      KeyEnd,       KeyLeft,
        KeyRight,     KeyEnter,     KeyEsc,       KeySpace,     KeyIns,       KeyDel,       KeyBackspace,
        CharKey('T'), CharKey('u'), CharKey('I'), CharKey('s'), CharKey('D'), CharKey('v'), CharKey('V'),
        CharKey('~'), KeyDown,      KeyDown,      KeyEnter,     CharKey(' '), CharKey('.'), CharKey('t'),
        CharKey('d'), CharKey('S'), KeyPgDn,      KeyEnd};
    if (byte < 0x40) return acting[byte % std::size(acting)];
    if (byte < 0x80) return CharKey(byte == 0x7F ? '*' : byte);
    if (byte < 0xC0) return ExtendedKey(static_cast<std::uint8_t>(byte - 0x80 + 40));
    return CharKey(byte);
}

// The value after "Files found:" on a screen that shows the status panel; -1 otherwise.
long FilesFound(const platform::ScreenImage& screen) {
    if (TextAt(screen, 8, 45, 12) != "Files found:") return -1;
    const std::string value = TextAt(screen, 8, 58, 12);
    long number = 0;
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        number = number * 10 + (value[digits++] - '0');
    return digits == 0 ? -1 : number;
}

constexpr const char* Patterns[] = {"*.*", "*.TXT", "*", "?*.?", "-*", "x*.*"};
constexpr const char* DriveWords[] = {"CD", "C", "DC", "cd"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.Byte();
    const fs::path root = WorkFolder() / "drives";
    MakeDrives(root);

    Scenario scenario;
    scenario.Program = static_cast<Deliverable>(flags % 3);
    scenario.Words = {Patterns[(flags >> 2) % std::size(Patterns)],
                      DriveWords[(flags >> 5) % std::size(DriveWords)]};
    if (scenario.Program == Deliverable::Velk && (flags & 0x80) != 0) scenario.Words.emplace_back("M");
    scenario.Environment = {{"VELK_DRIVES", "C=" + (root / "c").string() + ";D=" + (root / "d").string()},
                            {"COMSPEC", "/bin/true"}};
    scenario.WorkingDirectory = (root / "c").string();
    for (int i = 0; i < 300 && !input.Empty(); ++i) scenario.Keys.push_back(KeyFor(input.Byte()));
    const std::size_t scripted = scenario.Keys.size();
    for (int i = 0; i < 6; ++i) scenario.Keys.push_back(KeyEsc);

    const ScenarioResult result = RunScenario(scenario);

    const std::string script = "flags " + std::to_string(flags) + ", " + std::to_string(scripted) + " keys";
    FUZZ_CHECK(result.ExitCode == 0, "exit code " + std::to_string(result.ExitCode) + " after " + script);
    FUZZ_CHECK(result.ScreenAtKey.size() <= scenario.Keys.size(),
               "the closing Escs did not end the program: " + script + "\n" + Dump(result.FinalScreen));
    FUZZ_CHECK(!result.EnteredFullScreen || result.LeftFullScreen,
               "the terminal was not given back: " + script);
    long found = -1;
    for (std::size_t i = 0; i < result.ScreenAtKey.size(); ++i) {
        const long shown = FilesFound(result.ScreenAtKey[i]);
        if (shown < 0) continue;
        if (found < 0) found = shown;
        FUZZ_CHECK(shown == found, "Files found went from " + std::to_string(found) + " to " +
                                       std::to_string(shown) + " at key " + std::to_string(i) + ": " +
                                       script + "\n" + Dump(result.ScreenAtKey[i]));
    }
    return 0;
}
