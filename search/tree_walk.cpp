// The depth-first walk of one drive's directory tree: each directory's own matches of
// Filespec first, then each of its subdirectories with its whole subtree, in the order
// the host delivers them; the status panel and the directory line follow the walk.
//
// Each directory below the root is read once per visit: one enumeration delivers both
// its matches and its subdirectories. The names of the subdirectories are kept until the
// directory's own enumeration is done, so only one directory is open at a time however
// deep the tree. Size and date are fetched only for matches.
#include "search/tree_walk.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "browser/frame.hpp"
#include "platform/cp437.hpp"
#include "platform/dos_services.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup.hpp"

namespace {

constexpr std::size_t DirectoryLineColumns = 62;
constexpr std::size_t DirColumns = 72;
// The host's limit for a path (without its terminating NUL); deeper folders are not entered.
constexpr std::size_t HostPathLimit = 4095;

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Drive letter, ":" and the path from the root, "\" for the root itself.
std::string FolderText(const std::string& path) {
    std::string text{SearchedDrives[0], ':'};
    text += path.empty() ? "\\" : path;
    return text;
}

std::string ScreenText(std::string_view hostText) { return platform::Utf8ToCp437(hostText, '?', true); }

void AppendMatch(platform::FindRecord& record, const std::string& dirText) {
    const std::int64_t size = record.Size();
    const std::string line = FormatEntryLine(record.Name(), size, record.Time(), record.Attr());
    AppendEntry(line, dirText, record.HostPath(), size);
}

// A directory the walk goes into: exactly the directory bit, and a name and path that a
// DOS path can carry. Decided without fetching anything for a plain file.
bool Enterable(const platform::FindRecord& record) {
    if (!record.IsPlainDirectory() || IsDotEntry(record.Name())) return false;
    if (record.Name().find('\\') != std::string_view::npos) return false;
    return record.HostFolder().size() + 1 + record.Name().size() <= HostPathLimit;
}

// A pattern with a folder part of its own cannot be matched name by name.
bool PatternIsPlainName() {
    const std::string_view pattern = Filespec.View();
    return pattern.find_first_of("\\/:") == std::string_view::npos;
}

void UpdateStatus(const std::string& path) {
    WriteCounters();
    std::string line = ScreenText(FolderText(path));
    line.resize(DirectoryLineColumns, ' ');
    WriteAt(5, 3, RoleColour(ColourRole::Values), line);
}

// The names of the subdirectories of path that the walk enters, in host order.
std::vector<std::string> ListSubdirectories(const std::string& path) {
    std::vector<std::string> names;
    platform::FindRecord record;
    for (int result = platform::FindFirst(path + "\\*.*", platform::AttrAll, record); result == 0;
         result = platform::FindNext(record)) {
        if (Enterable(record)) names.emplace_back(record.Name());
    }
    return names;
}

// One read of the directory: its matches are appended, its subdirectories returned.
std::vector<std::string> ScanDirectory(const std::string& path) {
    if (!PatternIsPlainName()) {
        SearchDirectory(path);
        return OutOfMemory ? std::vector<std::string>{} : ListSubdirectories(path);
    }
    std::vector<std::string> names;
    const std::string dirText = platform::CutTo(ScreenText(FolderText(path)), DirColumns);
    const std::string_view pattern = Filespec.View();
    platform::FindRecord record;
    // "*.*" delivers every name; Filespec is then applied with the find service's own rule.
    for (int result = platform::FindFirst(path + "\\*.*", platform::AttrAll, record);
         result == 0 && !OutOfMemory; result = platform::FindNext(record)) {
        const std::string_view name = record.Name();
        if (IsDotEntry(name)) continue;
        if (Enterable(record)) {
            names.emplace_back(name);
        } else if (!record.IsPlainDirectory() && platform::MatchesDosPattern(pattern, name)) {
            AppendMatch(record, dirText);
        }
    }
    if (OutOfMemory) names.clear();
    return names;
}

void WalkSubdirectories(const std::string& path, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (OutOfMemory) return;
        const std::string subdirectory = path + "\\" + name;
        const std::vector<std::string> inner = ScanDirectory(subdirectory);
        // Also after memory ran short here: the panel then shows the final counts.
        UpdateStatus(subdirectory);
        WalkSubdirectories(subdirectory, inner);
    }
}

}  // namespace

void SearchDirectory(const std::string& path) {
    const std::string dirText = platform::CutTo(ScreenText(FolderText(path)), DirColumns);
    platform::FindRecord record;
    for (int result = platform::FindFirst(path + "\\" + Filespec.Str(), platform::AttrAll, record);
         result == 0 && !OutOfMemory; result = platform::FindNext(record)) {
        if (IsDotEntry(record.Name()) || record.IsPlainDirectory()) continue;
        AppendMatch(record, dirText);
    }
}

void WalkTree(const std::string& path) {
    if (OutOfMemory) return;
    WalkSubdirectories(path, ListSubdirectories(path));
}
