// The depth-first walk of one drive's directory tree: each directory's own matches of
// Filespec first, then each of its subdirectories with its whole subtree, in the order
// the host delivers them; the status panel and the directory line follow the walk.
//
// Each directory below the root is read once per visit: one enumeration delivers both
// its matches and its subdirectories. The subdirectories are kept as listed (name and
// identity) until the directory's own enumeration is done, and each is entered through
// the platform's folder walk, relative to its parent and only while it is still the
// folder that was listed, so a folder swapped for a link never leads out of the drive.
// Size and date are fetched only for matches. The platform reads the folders ahead on
// worker threads; what the walk sees is the same, in the same order.
//
// The walk is a loop over a stack of its own, so a tree may be as deep as memory allows.
// A match whose host path is longer than a record can keep ends the search with a
// run-time fault (error 3, as DOS answers a path too long for it): no file is ever left
// out without a word.
//
// The status panel and the directory line change with every folder, but the terminal
// shows at most a few dozen screens a second: the walk notes the latest state and writes
// it only when it would be shown at once, when memory runs short and at the end of the
// drive, so that what the user sees is always the state of the last folder searched.
#include "search/tree_walk.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/folder_walk.hpp"
#include "platform/terminal/output_pacing.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup_state.hpp"
#include "shell/status_panel.hpp"

namespace {

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Drive letter, ":" and the path from the root, "\" for the root itself.
std::string FolderText(const std::string& path) {
    std::string text{SearchedDrives[0], ':'};
    text += path.empty() ? "\\" : path;
    return text;
}

// How many folders a pattern's own folder part goes down from the walk's folder
// ("SUB\*.TXT": one), as the find service follows it.
std::size_t PatternFolderSteps(std::string_view pattern) {
    const std::size_t last = pattern.find_last_of("\\/");
    if (last == std::string_view::npos) return 0;
    std::size_t steps = 0;
    std::string_view folderPart = pattern.substr(0, last);
    while (!folderPart.empty()) {
        const std::size_t end = std::min(folderPart.find_first_of("\\/"), folderPart.size());
        const std::string_view piece = folderPart.substr(0, end);
        if (!piece.empty() && piece != ".") ++steps;
        folderPart.remove_prefix(std::min(end + 1, folderPart.size()));
    }
    return steps;
}

// The folder of a match in the walk's folder (path from the drive root, host names): the
// host folder it was found in, whose leading bytes up to the walk's folder, less the path,
// are the drive's root (without a trailing "/").
MatchFolder FolderOfMatch(std::string_view hostFolder, const std::string& path) {
    std::string_view walkFolder = hostFolder;
    for (std::size_t steps = PatternFolderSteps(Filespec.View()); steps > 0; --steps) {
        const std::size_t slash = walkFolder.rfind('/');
        walkFolder = walkFolder.substr(0, slash == std::string_view::npos || slash == 0 ? 1 : slash);
    }
    std::size_t rootLength = walkFolder.size() - std::min(path.size(), walkFolder.size());
    // A drive at the host's root: its root is written "/", the paths below it as "/DOCS".
    while (rootLength > 0 && hostFolder[rootLength - 1] == '/') --rootLength;
    return {SearchedDrives[0], hostFolder, rootLength};
}

// The folder of the matches of one enumeration, worked out at its first match: every
// match of an enumeration lies in the same host folder.
class EnumerationFolder {
public:
    explicit EnumerationFolder(const std::string& path) : path_(path) {}
    const MatchFolder& Of(const platform::FindRecord& record) {
        if (!known_) {
            folder_ = FolderOfMatch(record.HostFolder(), path_);
            known_ = true;
        }
        return folder_;
    }

private:
    const std::string& path_;
    MatchFolder folder_{};
    bool known_ = false;
};

// A match whose whole host path a record cannot keep ends the search as a fault (a path
// DOS could not find), rather than leave a file out without a word.
void AppendMatch(platform::FindRecord& record, EnumerationFolder& folder) {
    if (record.HostFolder().size() + 1 + record.Name().size() > MaxEntryHostPath)
        platform::RunError(platform::DosPathNotFound);
    const std::int64_t size = record.Size();
    EntryLineBuffer line;
    std::size_t length = 0;
    std::string_view prepared;
    std::size_t dateAt = 0;
    if (record.PreparedLine(prepared, dateAt) && prepared.size() <= line.size()) {
        // Made by the read-ahead with the listing; only the date, which takes the host's
        // zone, is written here.
        length = prepared.size();
        std::copy(prepared.begin(), prepared.end(), line.begin());
        CompleteEntryLine(line, length, dateAt, record.Time());
    } else {
        length = FormatEntryLine(line, record.Name(), size, record.Time(), record.Attr());
    }
    AppendEntry({line.data(), length}, folder.Of(record), record.Name(), size);
}

// The lines the read-ahead prepares, for each presentation.
template <bool Mono>
std::size_t PrepareLine(char* text, std::string_view name, std::int64_t size, std::uint8_t attributes,
                        std::size_t& dateAt) {
    static_assert(EntryLineColumns <= platform::MaxPreparedLine);
    EntryLineBuffer line;
    const std::size_t length = PrepareEntryLine(line, Mono, name, size, attributes, dateAt);
    std::copy_n(line.begin(), length, text);
    return length;
}

// A directory the walk goes into: exactly the directory bit and a name that a DOS path
// can carry, however deep. Decided without fetching anything for a plain file.
bool Enterable(const platform::FindRecord& record) {
    if (!record.IsPlainDirectory() || IsDotEntry(record.Name())) return false;
    return record.Name().find('\\') == std::string_view::npos;
}

// A pattern with a folder part of its own cannot be matched name by name.
bool PatternIsPlainName() {
    const std::string_view pattern = Filespec.View();
    return pattern.find_first_of("\\/:") == std::string_view::npos;
}

// The folder whose state the status panel and the directory line are to show.
std::string StatusFolder;    // owner: search/tree_walk (one drive's walk)
bool StatusPending = false;  // owner: search/tree_walk (one drive's walk)

void ShowStatus() {
    StatusPending = false;
    WriteCounters(FileCount, TotalBytes);
    WriteHostAt(layout::DirectoryLineRow, layout::DirectoryLineColumn, RoleColour(ColourRole::Values),
                FolderText(StatusFolder), static_cast<int>(layout::DirectoryLineColumns));
}

void ShowPendingStatus() {
    if (StatusPending) ShowStatus();
}

// The state after a folder was searched: shown now when the terminal would show it now.
// Only the start of the path can show (at most four bytes a column), so only that is kept:
// a deep folder costs no more than a shallow one.
void UpdateStatus(const std::string& path) {
    StatusFolder.assign(path, 0, std::min<std::size_t>(path.size(), 4 * layout::DirectoryLineColumns));
    StatusPending = true;
    if (OutOfMemory || platform::PresentWouldShow()) ShowStatus();
}

using Subfolders = std::vector<platform::ListedFolder>;

// The subdirectories of the walk's folder that it enters, in host order.
Subfolders ListSubdirectories(platform::FolderWalk& walk) {
    Subfolders listed;
    platform::FindRecord record;
    for (int result = platform::FindFirstIn(walk, "*.*", platform::AttrAll, record); result == 0;
         result = platform::FindNext(record)) {
        if (Enterable(record)) listed.push_back(record.Listed());
    }
    return listed;
}

// Appends every match of Filespec in the walk's folder (path from the drive root).
void SearchFolder(platform::FolderWalk& walk, const std::string& path) {
    platform::FindRecord record;
    EnumerationFolder folder(path);
    for (int result = platform::FindFirstIn(walk, Filespec.View(), platform::AttrAll, record);
         result == 0 && !OutOfMemory; result = platform::FindNext(record)) {
        if (IsDotEntry(record.Name()) || record.IsPlainDirectory()) continue;
        AppendMatch(record, folder);
    }
}

// One read of the walk's folder: its matches are appended, its subdirectories returned.
// The record is the walk's, reused from folder to folder.
Subfolders ScanDirectory(platform::FolderWalk& walk, const std::string& path,
                         const platform::DosPattern& pattern, platform::FindRecord& record) {
    if (!PatternIsPlainName()) {
        SearchFolder(walk, path);
        return OutOfMemory ? Subfolders{} : ListSubdirectories(walk);
    }
    Subfolders listed;
    EnumerationFolder folder(path);
    // Every directory and every name Filespec matches by the find service's own rule; the
    // plain files that do not match never reach here.
    for (int result = platform::FindSearchedIn(walk, pattern, record); result == 0 && !OutOfMemory;
         result = platform::FindNext(record)) {
        if (Enterable(record)) {
            listed.push_back(record.Listed());
        } else if (!record.IsPlainDirectory() && record.Matches(pattern)) {
            AppendMatch(record, folder);
        }
    }
    if (OutOfMemory) listed.clear();
    return listed;
}

// One folder of the walk whose subfolders are being walked: the subfolders as listed,
// the next one to enter, and the length of the folder's own path.
struct WalkLevel {
    Subfolders Listed;
    std::size_t Next = 0;
    std::size_t PathLength = 0;
};

// Walks the subfolders of the walk's folder (path), each with its whole subtree, depth
// first. The levels are kept on a stack of their own rather than the program's, so the
// depth of a tree is bounded by memory alone; the path grows and shrinks in place.
void WalkSubdirectories(platform::FolderWalk& walk, std::string path, Subfolders listed,
                        const platform::DosPattern& pattern) {
    std::vector<WalkLevel> levels;
    levels.push_back({std::move(listed), 0, path.size()});
    platform::FindRecord record;
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        if (OutOfMemory || level.Next == level.Listed.size()) {
            levels.pop_back();
            if (levels.empty()) break;
            walk.Leave();
            path.resize(levels.back().PathLength);
            continue;
        }
        const platform::ListedFolder& folder = level.Listed[level.Next++];
        platform::CheckBreak();  // the panel may not be written for a while
        // Gone, replaced or turned into a link since it was listed: not entered, as a
        // folder whose enumeration fails.
        if (walk.Enter(folder) != platform::DosOk) continue;
        path += '\\';
        path += folder.Name;
        Subfolders inner = ScanDirectory(walk, path, pattern, record);
        // Also after memory ran short here: the panel then shows the final counts.
        UpdateStatus(path);
        levels.push_back({std::move(inner), 0, path.size()});
    }
}

}  // namespace

void SearchDirectory(const std::string& path) {
    platform::FolderWalk walk;
    if (walk.Start(FolderText(path)) != platform::DosOk) return;
    SearchFolder(walk, path);
}

void WalkTree(const std::string& path) {
    if (OutOfMemory) return;
    StatusPending = false;
    {
        platform::FolderWalk walk;
        if (walk.Start(FolderText(path)) != platform::DosOk) return;
        if (PatternIsPlainName()) {
            platform::PrepareMatchLinesWith(MonoMode ? &PrepareLine<true> : &PrepareLine<false>);
            walk.ReadAheadFor(Filespec.View());
        }
        const platform::DosPattern pattern = platform::CompileDosPattern(Filespec.View());
        WalkSubdirectories(walk, path, ListSubdirectories(walk), pattern);
    }  // the read-ahead ends here
    ShowPendingStatus();
}
