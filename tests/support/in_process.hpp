// In-process scenarios: scripted keys in, the 4000-byte screen and the exit code out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/host_characters.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/console/runtime.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/terminal/headless_terminal.hpp"
#include "platform/terminal/terminal.hpp"
#include "shell/deliverable.hpp"

// Keys in PC form.
platform::PcKey CharKey(std::uint8_t c);
platform::PcKey ExtendedKey(std::uint8_t scan);
inline const platform::PcKey KeyEnter{platform::key::Enter, 0};
inline const platform::PcKey KeyEsc{platform::key::Esc, 0};
inline const platform::PcKey KeySpace{platform::key::Space, 0};
inline const platform::PcKey KeyBackspace{platform::key::Backspace, 0};
inline const platform::PcKey KeyUp{0, platform::scan::Up};
inline const platform::PcKey KeyDown{0, platform::scan::Down};
inline const platform::PcKey KeyLeft{0, platform::scan::Left};
inline const platform::PcKey KeyRight{0, platform::scan::Right};
inline const platform::PcKey KeyHome{0, platform::scan::Home};
inline const platform::PcKey KeyEnd{0, platform::scan::End};
inline const platform::PcKey KeyPgUp{0, platform::scan::PgUp};
inline const platform::PcKey KeyPgDn{0, platform::scan::PgDn};
inline const platform::PcKey KeyIns{0, platform::scan::Ins};
inline const platform::PcKey KeyDel{0, platform::scan::Del};
// Each character of text as a key.
std::vector<platform::PcKey> TypeText(std::string_view text);
// The keys a terminal gives for UTF-8 text, typed or pasted (through the key decoder).
std::vector<platform::PcKey> TypeHostText(std::string_view utf8);

struct Scenario {
    std::vector<std::string> Words;     // command-line words after the program name
    std::vector<platform::PcKey> Keys;  // given one by one as the program reads them
    Deliverable Program = Deliverable::Velk;
    std::map<std::string, std::string>
        Environment;               // set for the run (VELK_DRIVES, COMSPEC, ...), restored after
    std::string WorkingDirectory;  // host working directory for the run; empty: unchanged
    int StartRow = 1;              // the terminal's cursor row at start
    bool Interactive = true;       // false: full-screen mode is refused (not a terminal)
    int StartMode = 3;             // mode in force at start: 7 for a terminal without colours
    long BreakAfterOutputs = 0;    // Ctrl-C after this many full-screen outputs; 0: never
    bool KeepEveryScreen = false;  // EveryScreen of the result holds each screen shown
};

struct ScenarioResult {
    int ExitCode = -1;
    // The emulated screen each time the program waited for a key: ScreenAtKey[i] is the
    // screen just before key i was given. One more entry when the program waited after
    // the last key (the run then ends as after a break).
    std::vector<platform::ScreenImage> ScreenAtKey;
    std::vector<platform::HostPlane> HostAtKey;  // the host characters of those screens
    platform::ScreenImage FinalScreen{};         // emulated screen when the program ended
    platform::HostPlane FinalHost{};             // and its host characters
    std::string LineOutput;                      // everything line mode wrote, CP437, controls as written
    int VideoMode = 3;                           // mode in force at the end
    bool EnteredFullScreen = false;
    bool LeftFullScreen = false;                // the main screen was given back
    std::vector<std::string> MainScreen;        // the terminal's main screen at the end, as text rows (80x25)
    int Bells = 0;                              // bells and tones sounded
    long UrgentPresents = 0;                    // screens shown at once, past a real terminal's pacing
    platform::ScreenImage FirstUrgentScreen{};  // the first of them
    std::vector<platform::ScreenImage> EveryScreen;  // each screen shown, with KeepEveryScreen
};

// Runs the whole program (StartProgram) in process with a headless terminal.
ScenarioResult RunScenario(const Scenario& scenario);
// The same with another program body (tests of the run-time support and the console).
ScenarioResult RunScenarioWith(const Scenario& scenario, platform::ProgramBody body);
ScenarioResult RunProgramHeadless(platform::ProgramBody body, const std::vector<platform::PcKey>& keys = {});

// For tests that call procedures directly: a headless terminal in full-screen mode, the
// console started, the heap empty, the given deliverable and keys. Halt inside the body
// surfaces as platform::ProgramHalt.
class HeadlessConsole {
public:
    explicit HeadlessConsole(std::vector<platform::PcKey> keys = {}, int videoMode = 3);
    ~HeadlessConsole();
    HeadlessConsole(const HeadlessConsole&) = delete;
    HeadlessConsole& operator=(const HeadlessConsole&) = delete;

    void PushKeys(const std::vector<platform::PcKey>& keys);
    [[nodiscard]] platform::ScreenImage Screen() const;  // current emulated screen
    [[nodiscard]] platform::HostPlane Host() const;      // its host characters
    // Screens seen at each key read so far (as ScenarioResult::ScreenAtKey).
    [[nodiscard]] const std::vector<platform::ScreenImage>& ScreensAtKeys() const;
    // The terminal itself: line output, bells, presented screen.
    [[nodiscard]] platform::HeadlessTerminal& Terminal() const { return *terminal_; }

private:
    platform::HeadlessTerminal* terminal_ = nullptr;  // owned by the terminal registry
};

// Reading a screen image (rows and columns 1-based).
std::uint8_t CharAt(const platform::ScreenImage& screen, int row, int column);
std::uint8_t AttrAt(const platform::ScreenImage& screen, int row, int column);
// length characters from (row, column) as CP437 bytes.
std::string TextAt(const platform::ScreenImage& screen, int row, int column, int length);
std::string RowText(const platform::ScreenImage& screen, int row);  // all 80 columns
// True when every cell of [column, column+length) on row has attribute attr.
bool AttrsAre(const platform::ScreenImage& screen, int row, int column, int length, std::uint8_t attr);
// What a UTF-8 terminal shows of `columns` cells from (row, column), as UTF-8: each
// cell's host character, else its CP437 glyph; the right half of a wide character adds
// nothing.
std::string ShownText(const platform::ScreenImage& screen, const platform::HostPlane& host, int row,
                      int column, int columns);
// The screen as 25 text lines, for failure messages.
std::string Dump(const platform::ScreenImage& screen);
