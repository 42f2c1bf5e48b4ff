// Start-up: the command line, the state the exit procedure puts back, then the usage
// screen or the search run.
#include "shell/startup.hpp"

#include "commands/dos_command.hpp"
#include "console/cursor.hpp"
#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "search/tags.hpp"
#include "shell/deliverable.hpp"
#include "shell/exit_handler.hpp"
#include "shell/presentation.hpp"
#include "shell/search_run.hpp"
#include "shell/usage_screen.hpp"

namespace {

using Word = platform::ShortString<255>;

bool IsMonoOption(const Word& word) { return word.View() == "m" || word.View() == "M"; }

// Writes "Invalid parameter  [X]" at the cursor and ends, before anything is recorded
// that the exit procedure would put back.
[[noreturn]] void RejectThirdWord(const Word& word) {
    platform::WriteLineBreak();
    // The word comes from the host command line: shown in CP437, controls as "?".
    platform::WriteText("Invalid parameter  [" + platform::Utf8ToCp437(word.View(), '?', true) + "]");
    platform::WriteLineBreak();
    platform::WriteLineBreak();
    platform::Halt(2);
}

// Each drive letter stays at its first occurrence; later repeats go (exact comparison).
void RemoveRepeatedDrives() {
    std::string drives = DriveList.Str();
    const std::size_t lengthBefore = drives.size();
    for (std::size_t i = 0; i < lengthBefore && i < drives.size(); ++i) {
        for (std::size_t j = drives.size(); j-- > i + 1;) {
            if (drives[j] == drives[i]) drives.erase(j, 1);
        }
    }
    DriveList = drives;
}

}  // namespace

// At most 80 bytes, never a character cut in two.
std::string UpperCase(std::string_view text) {
    return platform::AsciiUpper(text.substr(0, platform::BytesOfWholeCharacters(text, 80)));
}

void StartUp(std::span<const std::string> words) {
    const DeliverableTraits& traits = Traits();

    // The console was started by the run-time support before this body runs.
    LastCommand = "";
    MonoMode = traits.Mono == MonoRule::Always;

    ArgCount = static_cast<int>(words.size());
    Word word[3];
    for (int i = 0; i < traits.CommandWords && i < static_cast<int>(words.size()); ++i) word[i] = words[i];

    if (traits.HasMonoOption) {
        if (!word[2].Empty() && (word[2].Length > 1 || UpperCase(word[2]) != "M")) RejectThirdWord(word[2]);
        if (IsMonoOption(word[2])) {
            word[2] = "";
            ArgCount = 2;
            MonoMode = true;
        } else if (IsMonoOption(word[1])) {
            word[1] = "";
            ArgCount = 1;
            MonoMode = true;
        }
    }

    // NO_COLOR asks for what the option M gives; the other two programs are chosen for
    // their presentation and keep it.
    if (traits.Mono == MonoRule::ByOption && platform::NoColourAsked()) MonoMode = true;

    // A run that will need the full screen is refused before anything is recorded or
    // written to the terminal, so that no closing line follows the refusal.
    const bool usage = ArgCount < 1 || ArgCount > 2;
    if (!usage) platform::RefuseFullScreenWhereImpossible();

    StartDir = platform::GetCurrentDirectory();
    DriveWarningPending = true;
    ResetResultList();
    platform::HeapError = HeapErrorHandler;
    InstallExitHandler();
    SearchedDrives[0] = StartDir.empty() ? '\0' : UpperCase(StartDir.substr(0, 1))[0];
    StartRow = platform::WhereRow();
    SaveScreen(StartScreen);
    HideCursor();

    if (usage) ShowUsageScreen();

    DriveList = ArgCount == 2 ? word[1].View() : std::string_view{};
    RemoveRepeatedDrives();
    DriveCount = 0;
    DriveIndex = 1;
    Filespec = word[0].View();
    Filespec = UpperCase(Filespec);
}

void StartProgram(std::span<const std::string> words) {
    StartUp(words);
    SearchRun();
    platform::Halt(0);
}
