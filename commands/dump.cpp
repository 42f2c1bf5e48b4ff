// The browser's D command: asks for a file name on the notice row and writes the whole
// result list to that file as a short header and one line per entry.
#include "commands/dump.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "console/cursor.hpp"
#include "console/line_editor.hpp"
#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "shell/deliverable.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup_state.hpp"

namespace {

constexpr int NameColumn = 30;
constexpr int NameWidth = 45;
constexpr int DumpDirColumns = 37;
constexpr int EntryNameColumns = 13;  // the name and the blank after it, in the stored line
constexpr std::size_t RuleLength = 79;

// Every notice is 69 characters, blanks around its text, so each one covers the one before.
std::string Notice(int blanksBefore, std::string_view text, int blanksAfter) {
    return std::string(static_cast<std::size_t>(blanksBefore), ' ') + std::string(text) +
           std::string(static_cast<std::size_t>(blanksAfter), ' ');
}
const std::string DumpPrompt = Notice(0, "ENTER FILE TO DUMP TO:", 47);
const std::string ExistsNotice = Notice(14, "File already exists.    Replace [Y/N] ?", 16);
const std::string CreationErrorNotice = Notice(14, "File creation error.    Press any key...", 15);
const std::string WritingNotice = Notice(26, "Writing to disk...", 25);

constexpr std::string_view ProductLine = " Morvane Technologies VELK v3.0";
constexpr std::string_view MakersNotice = "List of found files (C) Morvane Technologies";
static_assert(MakersNotice.size() == 44);

void ShowNotice(std::string_view text, ColourRole role) {
    WriteAt(layout::NoticeRow, layout::PromptColumn, RoleColour(role), text);
}

// One key, an extended key counting as one; the character code (0 for an extended key).
int ReadAnswer() {
    const int code = platform::ReadKey();
    if (code == 0) platform::ReadKey();
    return code;
}

// The folder's columns, built once per folder (every match of a folder shares one folder
// record): the stored form for a line of ASCII, the host's spelling in the screen's
// columns otherwise.
struct FolderColumns {
    std::string Stored;
    std::string Host;
    bool Ascii = true;
};

class DirColumns {
public:
    const FolderColumns& Of(const FileEntry& entry) {
        auto [place, added] = texts_.try_emplace(entry.Folder);
        if (added) {
            FolderColumns& columns = place->second;
            const std::string folder = EntryDosFolder(&entry);
            columns.Ascii = platform::IsPrintableAscii(folder);
            columns.Stored = EntryDir(&entry);
            columns.Stored.resize(static_cast<std::size_t>(DumpDirColumns), ' ');
            if (!columns.Ascii) columns.Host = platform::FitToColumns(folder, DumpDirColumns);
        }
        return place->second;
    }

private:
    std::unordered_map<const FileEntry*, FolderColumns> texts_;
};

// Folder and name in host text, in the columns the screen gives them: the folder as the
// host spells it in 37 columns, then the stored line with its name column as the list
// shows it (DisplayName). A line of printable ASCII is the stored one as it is.
void AppendEntryLine(std::string& line, const FolderColumns& dir, const FileEntry& entry) {
    const std::string name = EntryFileName(&entry);
    line.assign(1, ' ');
    if (dir.Ascii && platform::IsPrintableAscii(name)) {
        line += dir.Stored;
        line += "   ";
        line += entry.Line.View();
        return;
    }
    const std::string_view stored = entry.Line.View();
    const std::size_t nameStart = std::min<std::size_t>(MonoMode ? 0 : 1, stored.size());
    const std::size_t nameEnd =
        std::min(nameStart + static_cast<std::size_t>(EntryNameColumns), stored.size());
    line += dir.Ascii ? dir.Stored : dir.Host;
    line += "   ";
    line += stored.substr(0, nameStart);
    line += platform::FitToColumns(DisplayName(name), EntryNameColumns);
    line += stored.substr(nameEnd);
}

// Writes the header and every entry; false at the first line that could not be written.
bool WriteDump(platform::TextFile& file) {
    const std::string header[] = {
        "",
        std::string(ProductLine),
        " " + std::string(MakersNotice),
        std::string(RuleLength, platform::box::Horizontal),
        // Filespec holds the host's text, written as the host spells it.
        " Filespec is " + platform::WithStandIns(Filespec.View()),
        "",
    };
    for (const auto& line : header) {
        if (platform::WriteLine(file, line) != platform::DosOk) return false;
    }
    DirColumns dirs;
    std::string line;
    for (const FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) {
        AppendEntryLine(line, dirs.Of(*entry), *entry);
        if (platform::WriteLine(file, line) != platform::DosOk) return false;
    }
    return true;
}

// Asks for a name until one is given that is new or may be replaced; empty when the
// user gave up (Esc or an empty name).
std::string AskForDumpName() {
    for (;;) {
        ShowNotice(DumpPrompt, ColourRole::PromptLabel);
        platform::SetForeground(RoleColour(ColourRole::EditedText));
        bool escaped = false;
        std::string name = EditLine("", NameColumn, layout::NoticeRow, NameWidth, escaped, false);
        HideCursor();
        if (Traits().TrimDumpName) name.erase(0, name.find_first_not_of(' '));
        if (escaped || name.empty()) return {};
        // Typed as host text: the file system gets it as it was typed.
        if (!platform::FileExists(name)) return name;
        // A name that cannot be written (a folder, a FIFO, a planted link) is not asked
        // about: the creation reports it at once.
        if (platform::CheckWriteTarget(name) != platform::DosOk) return name;
        ShowNotice(ExistsNotice, ColourRole::CommandNotices);
        const int answer = ReadAnswer();
        if (answer == 'Y' || answer == 'y') return name;
    }
}

}  // namespace

void DumpList() {
    SaveScreen(BrowserScreen);
    const std::string name = AskForDumpName();
    if (name.empty()) {
        RestoreScreen(BrowserScreen);
        return;
    }

    // Nothing reaches the file before the close: a failure on the way leaves an existing
    // file as it was and a new one uncreated. A file replaced stays the same file.
    bool written = false;
    {
        platform::TextFile file;
        if (platform::CreateForWriting(file, name) == platform::DosOk) {
            ShowNotice(WritingNotice, ColourRole::WritingToDisk);
            written = WriteDump(file) && platform::CloseFile(file) == platform::DosOk;
        }
    }
    if (!written) {
        ShowNotice(CreationErrorNotice, ColourRole::CommandNotices);
        WaitKey();
    }
    RestoreScreen(BrowserScreen);
}
