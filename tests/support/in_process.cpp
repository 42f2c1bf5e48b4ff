// In-process scenarios: the whole program run against a headless terminal, with the
// environment and working directory of the run set and restored around it.
#include "support/in_process.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/terminal/headless_terminal.hpp"
#include "platform/terminal/key_decoder.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "shell/startup.hpp"

using platform::PcKey;
using platform::ScreenImage;

// Builds key lists, runs a program body against a headless terminal and reads the resulting
// screens. A scenario sets the environment, folder, program and terminal, runs the body to its
// end, copies everything observed into a result and then puts the process back as it was.
// HeadlessConsole instead keeps a started console open for as long as it lives, so a test can call
// console code directly. Both use the process-wide platform state, so one must end before the next
// begins. The screen helpers count rows and columns from 1.
PcKey CharKey(std::uint8_t c) { return PcKey{c, 0}; }
PcKey ExtendedKey(std::uint8_t scan) { return PcKey{0, scan}; }

std::vector<PcKey> TypeText(std::string_view text) {
    std::vector<PcKey> keys;
    for (const char c : text) keys.push_back(CharKey(static_cast<std::uint8_t>(c)));
    return keys;
}

std::vector<PcKey> TypeHostText(std::string_view utf8) {
    platform::KeyDecoder decoder;
    // The whole text goes in at once, and the loop takes keys until the decoder has none left; a
    // character of several bytes therefore need not give one key for each byte.
    decoder.Feed(utf8, 0);
    std::vector<PcKey> keys;
    while (auto key = decoder.Next(platform::EscapeWaitMs)) keys.push_back(*key);
    return keys;
}

namespace {

// Sets variables and the working directory for one run; puts them back on destruction.
class RunSurroundings {
public:
    RunSurroundings(const std::map<std::string, std::string>& environment, const std::string& directory) {
        for (const auto& [name, value] : environment) {
            const char* old = std::getenv(name.c_str());
            // A variable that was not set is remembered as having no value, so that the destructor
            // removes it rather than leaving it empty.
            saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!directory.empty()) {
            char buffer[4096];
            if (getcwd(buffer, sizeof buffer) != nullptr) oldDirectory_ = buffer;
            if (chdir(directory.c_str()) != 0) throw std::runtime_error("cannot enter " + directory);
        }
    }
    ~RunSurroundings() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
        if (!oldDirectory_.empty() && chdir(oldDirectory_.c_str()) != 0) {
            // Nothing better to do: the next scenario names its own directory.
        }
    }
    RunSurroundings(const RunSurroundings&) = delete;
    RunSurroundings& operator=(const RunSurroundings&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::string oldDirectory_;
};

platform::HeadlessTerminal* InstallHeadless(platform::HeadlessSettings settings) {
    auto terminal = std::make_unique<platform::HeadlessTerminal>(std::move(settings));
    // Taken before the move, because the platform owns the terminal afterwards. Callers must
    // finish with this pointer before they install another terminal.
    platform::HeadlessTerminal* observer = terminal.get();
    platform::InstallTerminal(std::move(terminal));
    return observer;
}

ScreenImage CurrentScreen() {
    const auto memory = platform::ScreenMemoryAt(0xB800);
    ScreenImage image{};
    // A copy, so that the image stays as it is when screen memory changes or is reset later.
    std::copy(memory.begin(), memory.end(), image.begin());
    return image;
}

const char* ProgramName(Deliverable program) {
    switch (program) {
        case Deliverable::VelkMono:
            return "velk-mono";
        case Deliverable::VelkColor:
            return "velk-color";
        default:
            return "velk";
    }
}

}  // namespace

ScenarioResult RunScenarioWith(const Scenario& scenario, platform::ProgramBody body) {
    // Declared first and so destroyed last: the environment and folder are put back only after the
    // platform has been reset at the end.
    RunSurroundings surroundings(scenario.Environment, scenario.WorkingDirectory);
    // Clears what an earlier scenario left in the platform, before the new terminal is installed.
    platform::ResetPlatformState();
    const Deliverable previous = ThisDeliverable;
    ThisDeliverable = scenario.Program;

    platform::HeadlessSettings settings;
    settings.Keys = scenario.Keys;
    settings.StartRow = scenario.StartRow;
    settings.StartMode = scenario.StartMode;
    settings.Interactive = scenario.Interactive;
    settings.BreakAfterPresents = scenario.BreakAfterOutputs;
    settings.KeepEveryScreen = scenario.KeepEveryScreen;
    platform::HeadlessTerminal* terminal = InstallHeadless(std::move(settings));

    std::vector<std::string> words;
    words.emplace_back(ProgramName(scenario.Program));
    words.insert(words.end(), scenario.Words.begin(), scenario.Words.end());
    // The pointers lead into words, which must not grow after this. The closing null is not
    // counted: two words after the program name give an argument count of 3.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    ScenarioResult result;
    result.ExitCode = platform::RunProgram(static_cast<int>(words.size()), argv.data(), body);
    // Everything is gathered while the terminal is still installed; removing it and resetting the
    // platform below would take away what these lines read.
    result.ScreenAtKey = terminal->ScreensAtKeys();
    result.HostAtKey = terminal->HostCharactersAtKeys();
    result.FinalScreen = CurrentScreen();
    const auto host = platform::HostCharactersOnScreen();
    std::copy(host.begin(), host.end(), result.FinalHost.begin());
    result.LineOutput = terminal->LineOutput();
    result.VideoMode = platform::CurrentVideoMode();
    result.EnteredFullScreen = terminal->EnteredFullScreen();
    result.LeftFullScreen = terminal->LeftFullScreen();
    result.MainScreen = terminal->MainScreen();
    result.Bells = terminal->Bells();
    result.UrgentPresents = terminal->UrgentPresents();
    result.FirstUrgentScreen = terminal->FirstUrgentScreen();
    result.EveryScreen = terminal->PresentedScreens();

    ThisDeliverable = previous;
    platform::InstallTerminal(nullptr);
    platform::ResetPlatformState();
    return result;
}

ScenarioResult RunScenario(const Scenario& scenario) { return RunScenarioWith(scenario, StartProgram); }

// Runs body instead of the real program; apart from the keys, the scenario keeps its defaults.
ScenarioResult RunProgramHeadless(platform::ProgramBody body, const std::vector<PcKey>& keys) {
    Scenario scenario;
    scenario.Keys = keys;
    return RunScenarioWith(scenario, body);
}

HeadlessConsole::HeadlessConsole(std::vector<PcKey> keys, int videoMode) {
    platform::ResetPlatformState();
    platform::HeadlessSettings settings;
    settings.Keys = std::move(keys);
    // The terminal is installed after the reset and before the console starts, so that the console
    // and full-screen mode work on it and not on a real one.
    terminal_ = InstallHeadless(std::move(settings));
    platform::StartDosServices();
    platform::ConsoleStart();
    platform::BeginFullScreen(videoMode);
}

HeadlessConsole::~HeadlessConsole() {
    platform::InstallTerminal(nullptr);
    platform::ResetPlatformState();
}

void HeadlessConsole::PushKeys(const std::vector<PcKey>& keys) { terminal_->PushKeys(keys); }

ScreenImage HeadlessConsole::Screen() const { return CurrentScreen(); }

// Returns a copy, which later output does not change.
platform::HostPlane HeadlessConsole::Host() const {
    platform::HostPlane plane{};
    const auto host = platform::HostCharactersOnScreen();
    std::copy(host.begin(), host.end(), plane.begin());
    return plane;
}

const std::vector<ScreenImage>& HeadlessConsole::ScreensAtKeys() const { return terminal_->ScreensAtKeys(); }

std::uint8_t CharAt(const ScreenImage& screen, int row, int column) {
    // CellOffset takes the column first, the other way round from these helpers.
    return screen.at(platform::CellOffset(column, row));
}

std::uint8_t AttrAt(const ScreenImage& screen, int row, int column) {
    // Each cell is a character byte followed by its attribute byte.
    return screen.at(platform::CellOffset(column, row) + 1);
}

std::string TextAt(const ScreenImage& screen, int row, int column, int length) {
    std::string text;
    // Stops at the right edge instead of going on into the next row, so the text can be shorter
    // than length: on 80 columns, 5 characters from column 78 give 3.
    for (int i = 0; i < length && column + i <= platform::ScreenColumns; ++i)
        text.push_back(static_cast<char>(CharAt(screen, row, column + i)));
    return text;
}

std::string RowText(const ScreenImage& screen, int row) {
    return TextAt(screen, row, 1, platform::ScreenColumns);
}

bool AttrsAre(const ScreenImage& screen, int row, int column, int length, std::uint8_t attr) {
    for (int i = 0; i < length; ++i) {
        // Unlike TextAt, a run that passes the right edge fails instead of being cut short. A
        // length of 0 is true.
        if (column + i > platform::ScreenColumns || AttrAt(screen, row, column + i) != attr) return false;
    }
    return true;
}

std::string ShownText(const ScreenImage& screen, const platform::HostPlane& host, int row, int column,
                      int columns) {
    std::string text;
    // Here columns counts cells, not characters: a wide character in columns 5 and 6 and an "A" in
    // 7 give two characters for three columns.
    for (int c = column; c < column + columns && c <= platform::ScreenColumns; ++c) {
        const platform::HostCharacter character = host[platform::CellIndex(c, row)];
        // The left half has already given the whole character; taking this cell too would add
        // something that is not shown.
        if (character == platform::WideRightHalf) continue;
        if (character != platform::NoHostCharacter) {
            text += platform::HostCharacterText(character);
        } else {
            // No host character is kept for this cell, so its screen byte is translated from code
            // page 437.
            platform::AppendUtf8(text, platform::Cp437ToUnicode(CharAt(screen, row, c)));
        }
    }
    return text;
}

std::string Dump(const ScreenImage& screen) {
    std::ostringstream out;
    for (int row = 1; row <= platform::ScreenRows; ++row) {
        std::string text = RowText(screen, row);
        for (char& c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // Bytes outside printable ASCII become dots, one for one, so every cell keeps its
            // column in the dump.
            if (byte < 32 || byte >= 127) c = '.';
        }
        // Row numbers below 10 get a leading blank to keep the left edges in line.
        out << (row < 10 ? " " : "") << row << "|" << text << "|\n";
    }
    return out.str();
}
