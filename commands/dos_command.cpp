// The DOS command on tagged files: the prompt, the runs through the command
// interpreter, and the way back to the browser with the tag list refreshed.
#include "commands/dos_command.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/frame.hpp"
#include "browser/list_window.hpp"
#include "commands/environment.hpp"
#include "commands/name_quoting.hpp"
#include "commands/tag_refresh.hpp"
#include "console/cursor.hpp"
#include "console/line_editor.hpp"
#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup_state.hpp"
#include "shell/status_panel.hpp"

platform::ShortString<255> LastCommand;

namespace {

constexpr std::string_view PromptText = "ENTER DOS COMMAND:                                              ";
constexpr std::string_view ExecutingText = "EXECUTING:  ";
constexpr std::string_view ReturnText =
    "                       Press any key to return to VELK...                     ";
constexpr std::string_view UpdatingText =
    "                           Updating tag list...                       ";
constexpr std::string_view MemoryText = "                    Insufficient memory.    Press any key...";
constexpr std::string_view RefusedText =
    "       ~ cannot stand there: command not run.  Press any key...       ";
constexpr std::string_view NeedsShellText =
    "     ~ needs COMSPEC to be a POSIX shell: not run.  Press any key...  ";
static_assert(NeedsShellText.size() == RefusedText.size());

constexpr int CommandColumn = 25;
constexpr int CommandWidth = 50;
constexpr std::size_t CommandCharacters = 80;  // the most LastCommand keeps

void SetColours(std::uint8_t foreground, std::uint8_t background) {
    platform::SetForeground(foreground);
    platform::SetBackground(background);
}

// A change of directory that fails ends the program as a run-time fault. Exit code 2
// would skip the restoring exit path, so "file not found" is reported as "path not found".
void ChangeDirectoryOrFault(int result) {
    if (result == platform::DosOk) return;
    platform::RunError(result == platform::DosFileNotFound ? platform::DosPathNotFound : result);
}

void EnterEntryFolder(const FileEntry* entry) {
    ChangeDirectoryOrFault(platform::ChangeDirectoryToHostFolder(EntryHostFolder(entry)));
}

void ReturnToStartDir() { ChangeDirectoryOrFault(platform::ChangeDirectory(StartDir)); }

// The template is host text as typed; the names it receives are host names as on disk.
std::optional<CommandLine> LineForEntry(std::string_view commandTemplate, const FileEntry* entry) {
    return BuildCommandLine(commandTemplate, EntryFileName(entry));
}

// Whether every line the command will run can be built, checked before any runs: a "~"
// where no name can stand literally stops the whole command, not the files after one.
bool EveryLineCanBeBuilt(std::string_view commandTemplate, const FileEntry* onlyEntry) {
    if (onlyEntry != nullptr) return LineForEntry(commandTemplate, onlyEntry).has_value();
    for (const FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next)
        if (IsTagged(entry) && !LineForEntry(commandTemplate, entry)) return false;
    return true;
}

// Nothing ran: the notice over the prompt, a key, and the browser as after Esc.
void RefuseCommand(std::string_view notice) {
    WriteAt(layout::NoticeRow, layout::PromptColumn, RoleColour(ColourRole::CommandNotices), notice);
    WaitKey();
    RestoreScreen(BrowserScreen);
}

// The executing screen, then one run of the line through COMSPEC, with the file's name
// as $1 when there is one. Returns the execute service's result.
int ExecuteLine(std::string_view shown, std::string_view line, const FileEntry* entry) {
    const bool forFile = entry != nullptr;
    const ColourRole label = forFile ? ColourRole::ExecutingLabelForFile : ColourRole::ExecutingLabelPlain;
    const ColourRole command =
        forFile ? ColourRole::ExecutingCommandForFile : ColourRole::ExecutingCommandPlain;

    SetColours(RoleColour(label), 0);
    platform::ClearWindow();
    platform::WriteText(ExecutingText);
    platform::SetForeground(RoleColour(command));
    // The line holds host names: shown as host text by columns, never as controls.
    platform::WriteHostText(shown);
    platform::WriteLineBreak();
    const int belowCommand = platform::WhereRow();
    platform::WriteLineBreak();
    platform::WriteLineBreak();

    // The output starts on row 3, below one empty row. A line built with long names can
    // reach row 3 itself; the output then starts right below it instead of over it.
    platform::MoveCursor(1, std::clamp(belowCommand, 3, platform::ScreenRows));
    platform::SetForeground(7);

    const std::string comspec = GetEnvVar("COMSPEC");
    const int result =
        forFile ? platform::ExecuteWords(comspec, std::vector<std::string>{"-c", std::string(line), "velk",
                                                                           EntryFileName(entry)})
                : platform::Execute(comspec, "/c " + std::string(line));
    // The child wrote on the real screen: go on from where its output left the cursor.
    platform::ConsoleAfterChild();
    return result;
}

// Error 8 while running per tagged file: the rest is not run and nothing is refreshed.
void MemoryAbort() {
    RestoreScreen(BrowserScreen);
    WriteAt(layout::NoticeRow, layout::PromptColumn, RoleColour(ColourRole::InsufficientMemory), MemoryText);
    WaitKey();
    WriteAt(layout::NoticeRow, layout::NoticeColumn, RoleColour(ColourRole::NoticeLine), NoticeLine);
    RepaintList();
    ReturnToStartDir();
}

// False when the memory abort ended the command.
bool RunPerTaggedFile() {
    for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) {
        if (!IsTagged(entry)) continue;
        // Into the folder first: no line is built, let alone run, anywhere else.
        EnterEntryFolder(entry);
        const std::optional<CommandLine> line = LineForEntry(LastCommand.View(), entry);
        if (!line) continue;  // not reached: every line was built before the first run
        if (ExecuteLine(line->Shown, line->Line, entry) == platform::DosNotEnoughMemory) {
            MemoryAbort();
            return false;
        }
    }
    return true;
}

void FinishCommand() {
    HideCursor();
    ReturnToStartDir();

    // Below whatever the child left on the screen.
    platform::WriteLineBreak();
    SetColours(RoleColour(ColourRole::CommandNotices), 0);
    platform::WriteText(ReturnText);
    WaitKey();

    PaintFrame();
    WriteAt(layout::NoticeRow, layout::PromptColumn, RoleColour(ColourRole::CommandNotices), UpdatingText);
    RefreshTagList();
    WriteCounters(FileCount, TotalBytes);
    WriteAt(layout::NoticeRow, layout::NoticeColumn, RoleColour(ColourRole::NoticeLine), NoticeLine);
    RepaintList();
    HighlightKeys();
}

}  // namespace

void RunCommand(std::string_view command) { ExecuteLine(command, command, nullptr); }

void DosCommand(FileEntry* entry) {
    SaveScreen(BrowserScreen);
    const bool noTags = TagCount == 0;

    WriteAt(layout::NoticeRow, layout::PromptColumn, RoleColour(ColourRole::PromptLabel), PromptText);
    platform::SetForeground(RoleColour(ColourRole::EditedText));
    bool escaped = false;
    std::string command =
        EditLine(LastCommand.View(), CommandColumn, layout::NoticeRow, CommandWidth, escaped, true);
    // At most 80 characters, as many bytes as the string holds, never a character cut.
    command.resize(std::min(platform::BytesOfCharacters(command, CommandCharacters),
                            platform::BytesOfWholeCharacters(command, LastCommand.Capacity())));
    HideCursor();

    command.erase(0, std::min(command.find_first_not_of(' '), command.size()));
    if (escaped || command.empty()) {
        RestoreScreen(BrowserScreen);
        return;
    }

    // Kept when refused as well: offered next, so that the user can mend it.
    LastCommand = command;
    const bool hasTilde = command.find('~') != std::string::npos;
    // The name goes to the shell as $1, which only the POSIX family reads so.
    if (hasTilde && !platform::IsPosixShell(GetEnvVar("COMSPEC"))) {
        RefuseCommand(NeedsShellText);
        return;
    }
    if (hasTilde && !EveryLineCanBeBuilt(command, noTags ? entry : nullptr)) {
        RefuseCommand(RefusedText);
        return;
    }

    SetColours(7, 0);
    platform::ClearWindow();
    if (hasTilde && !noTags) {
        // The memory abort has already taken the way back to the browser.
        if (!RunPerTaggedFile()) return;
    } else if (hasTilde) {
        EnterEntryFolder(entry);
        const std::optional<CommandLine> line = LineForEntry(command, entry);
        if (line) ExecuteLine(line->Shown, line->Line, entry);  // built once already, before anything ran
    } else {
        RunCommand(command);
    }
    FinishCommand();
}
