// The found-file list: its records on the program heap, the spare at its end during the
// search, unlinking, and the names and paths read back from a record's host name and the
// host folder it shares with the other matches of its folder.
//
// A record's name (and, for the first match of a folder, the folder's host path) is
// stored right behind it in the same block, so its size is only known when a match comes
// in. The spare is therefore a bare record that stays at the end of the list for the
// whole search: each match gets one block of its exact size, linked in front of the
// spare. The list keeps the shape the rest of the program expects (filled records, then
// the unfilled spare), each match costs one allocation, and the free-memory figure counts
// only blocks that really exist.
//
// The first record of a folder keeps the folder's host path front-coded against the
// folder record made before it: how many leading bytes the two paths share, then the
// rest. Folders follow each other in walk order, so neighbours share most of their path;
// a record far down such a chain keeps its path whole again, so reading a path back
// takes a few steps at most.
#include "search/result_list.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/cp437.hpp"
#include "search/tags.hpp"
#include "shell/screen_output.hpp"
#include "shell/status_panel.hpp"

FileEntry* FirstEntry = nullptr;
FileEntry* LastEntry = nullptr;
int FileCount = 0;
int TagCount = 0;
std::int64_t TotalBytes = 0;
bool OutOfMemory = false;
bool Sorted = false;

namespace {

// The spare at the end of the list while the search runs; nil once it is gone.
FileEntry* Spare = nullptr;  // owner: search/result_list

constexpr std::size_t MaxEntryPath = 255;

// How a folder record's host path begins: that many leading bytes of the path of the
// folder record From (nil: none, the path is kept whole), and how many records lie on
// the way back to one that keeps its path whole.
struct FolderPrefix {
    const FileEntry* From;
    std::uint16_t Length;
    std::uint8_t Steps;
};
// A folder record keeps its path whole again after this many front-coded ones.
constexpr std::uint8_t MaxPrefixSteps = 8;
// A shorter shared beginning is not worth a step back.
constexpr std::size_t MinSharedPrefix = 16;

// Folder records only: the prefix (From, Length, Steps packed in 11 bytes), then
// FolderLength bytes of the rest of the path.
constexpr std::size_t FolderHeaderSize = sizeof(FolderPrefix::From) + sizeof(FolderPrefix::Length) + 1;

// The whole host path of the folder of the last match (the folder record made last), so
// that the next match compares and front-codes against it without reading the path back.
std::string LastFolderPath;  // owner: search/result_list (during the search)

bool IsFolderRecord(const FileEntry* entry) { return entry->Folder == entry; }

std::size_t BlockSize(std::size_t trailing) { return sizeof(FileEntry) + trailing; }

const char* TrailingBytes(const FileEntry* entry) { return reinterpret_cast<const char*>(entry + 1); }
char* TrailingBytes(FileEntry* entry) { return reinterpret_cast<char*>(entry + 1); }

// The header lies in bytes of no particular alignment: copied, never referred to.
FolderPrefix PrefixOf(const FileEntry* folderRecord) {
    const char* bytes = TrailingBytes(folderRecord);
    FolderPrefix prefix{};
    std::memcpy(&prefix.From, bytes, sizeof prefix.From);
    std::memcpy(&prefix.Length, bytes + sizeof prefix.From, sizeof prefix.Length);
    std::memcpy(&prefix.Steps, bytes + sizeof prefix.From + sizeof prefix.Length, 1);
    return prefix;
}

void KeepPrefix(FileEntry* folderRecord, const FolderPrefix& prefix) {
    char* bytes = TrailingBytes(folderRecord);
    std::memcpy(bytes, &prefix.From, sizeof prefix.From);
    std::memcpy(bytes + sizeof prefix.From, &prefix.Length, sizeof prefix.Length);
    std::memcpy(bytes + sizeof prefix.From + sizeof prefix.Length, &prefix.Steps, 1);
}

std::string_view FolderRest(const FileEntry* folderRecord) {
    return {TrailingBytes(folderRecord) + FolderHeaderSize, folderRecord->FolderLength};
}

// The whole host path of a folder record: the shared beginning read back from the record
// it is front-coded against (at most MaxPrefixSteps records back), then its own rest.
std::string FolderPathOf(const FileEntry* folderRecord) {
    const FolderPrefix prefix = PrefixOf(folderRecord);
    std::string path;
    if (prefix.From != nullptr) path = FolderPathOf(prefix.From).substr(0, prefix.Length);
    path += FolderRest(folderRecord);
    return path;
}

std::string FolderBytes(const FileEntry* entry) {
    const FileEntry* folder = entry->Folder;
    if (folder == nullptr) return {};
    return FolderPathOf(folder);
}

std::string_view NameBytes(const FileEntry* entry) {
    const std::size_t header = IsFolderRecord(entry) ? FolderHeaderSize : 0;
    return {TrailingBytes(entry) + header + entry->FolderLength, entry->NameLength};
}

// The folder's path below the drive root in host form ("/DOCS/OLD"; empty for the root).
std::string PathBelowRoot(const FileEntry* entry) {
    const std::string folder = FolderBytes(entry);
    std::string below = folder.substr(std::min<std::size_t>(entry->Folder->RootLength, folder.size()));
    if (below == "/") below.clear();  // the root of a drive at the host's root
    return below;
}

// Drive letter, ":" and the path from the root with "\" between names, host bytes.
std::string DosFolder(const FileEntry* entry) {
    if (entry->Folder == nullptr) return {};
    std::string text{entry->Folder->Drive, ':'};
    const std::string below = PathBelowRoot(entry);
    if (below.empty()) return text + '\\';
    for (char c : below) text += c == '/' ? '\\' : c;
    return text;
}

// The folder record made last: that of the last match, whose Folder it is.
FileEntry* LastFolderRecord() { return Spare->Prev != nullptr ? Spare->Prev->Folder : nullptr; }

// The first record of the folder of the last match, when the new match shares it.
FileEntry* SharedFolder(const MatchFolder& folder) {
    FileEntry* last = LastFolderRecord();
    if (last == nullptr) return nullptr;
    if (last->Drive != folder.Drive || last->RootLength != folder.RootLength) return nullptr;
    if (LastFolderPath != folder.HostFolder) return nullptr;
    return last;
}

// How a new folder's path is front-coded against the folder record made last.
FolderPrefix PrefixFor(std::string_view hostFolder) {
    const FileEntry* lastFolder = LastFolderRecord();
    if (lastFolder == nullptr) return {nullptr, 0, 0};
    const FolderPrefix last = PrefixOf(lastFolder);
    if (last.Steps >= MaxPrefixSteps) return {nullptr, 0, 0};
    const std::size_t limit = std::min(hostFolder.size(), LastFolderPath.size());
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(hostFolder.begin(), hostFolder.begin() + static_cast<std::ptrdiff_t>(limit),
                      LastFolderPath.begin())
            .first -
        hostFolder.begin());
    if (shared < MinSharedPrefix) return {nullptr, 0, 0};
    return {lastFolder, static_cast<std::uint16_t>(shared), static_cast<std::uint8_t>(last.Steps + 1)};
}

FileEntry* NewRecord(std::size_t trailing) {
    void* block = platform::HeapAllocate(BlockSize(trailing));
    if (block == nullptr) return nullptr;
    auto* entry = new (block) FileEntry{};
    entry->Prev = nullptr;
    entry->Next = nullptr;
    SetTag(entry, false);
    entry->Folder = nullptr;
    return entry;
}

// After memory ran short there is no spare: the list ends at the record filled last.
// With no match at all the spare stays as the (never shown) record of FirstEntry.
void DropSpare() {
    if (Spare == nullptr || Spare->Prev == nullptr) return;
    FileEntry* last = Spare->Prev;
    last->Next = nullptr;
    LastEntry = last;
    platform::HeapRelease(Spare, BlockSize(0));
    Spare = nullptr;
}

void StopForLackOfMemory() {
    OutOfMemory = true;
    DropSpare();
    // The walk writes its counters only as often as the terminal shows them: while the
    // box waits, the panel shows the figures as they are, not ones held back.
    WriteCounters(FileCount, TotalBytes);
    MessageBox("OUT OF MEMORY!");
}

}  // namespace

void CreateResultList() {
    LastFolderPath.clear();
    Spare = NewRecord(0);
    FirstEntry = Spare;
    LastEntry = Spare;
}

void AppendEntry(std::string_view line, const MatchFolder& folder, std::string_view name, std::int64_t size) {
    if (OutOfMemory || Spare == nullptr) return;
    // The walk ends with a fault at a match whose path would pass the record's limit.
    if (folder.HostFolder.size() + 1 + name.size() > MaxEntryHostPath) return;

    FileEntry* shared = SharedFolder(folder);
    const FolderPrefix prefix = shared != nullptr ? FolderPrefix{} : PrefixFor(folder.HostFolder);
    const std::size_t restLength = shared != nullptr ? 0 : folder.HostFolder.size() - prefix.Length;
    const std::size_t header = shared != nullptr ? 0 : FolderHeaderSize;
    FileEntry* entry = NewRecord(header + restLength + name.size());
    if (entry == nullptr) {
        // The heap-error hook has answered nil: the match is not counted, as it is not stored.
        StopForLackOfMemory();
        return;
    }
    entry->Line = line;
    entry->NameLength = static_cast<std::uint16_t>(name.size());
    entry->FolderLength = static_cast<std::uint16_t>(restLength);
    if (shared != nullptr) {
        entry->Folder = shared;
    } else {
        entry->Folder = entry;
        entry->Drive = folder.Drive;
        entry->RootLength = static_cast<std::uint16_t>(std::min(folder.RootLength, folder.HostFolder.size()));
        KeepPrefix(entry, prefix);
        std::memcpy(TrailingBytes(entry) + header, folder.HostFolder.data() + prefix.Length, restLength);
        LastFolderPath.assign(folder.HostFolder);
    }
    if (!name.empty()) std::memcpy(TrailingBytes(entry) + header + restLength, name.data(), name.size());

    entry->Prev = Spare->Prev;
    entry->Next = Spare;
    if (Spare->Prev != nullptr) {
        Spare->Prev->Next = entry;
    } else {
        FirstEntry = entry;
    }
    Spare->Prev = entry;

    ++FileCount;
    TotalBytes += size;

    if (platform::HeapFreeBytes() < SearchMemoryFloor) StopForLackOfMemory();
}

void CloseResultList() {
    if (Spare == nullptr) return;  // memory ran short: the last record is a found file
    if (Spare->Prev != nullptr) {
        DropSpare();
    } else {
        LastEntry = nullptr;  // nothing found; the spare stays as FirstEntry, FileCount 0
        Spare = nullptr;
    }
}

void UnlinkEntry(FileEntry* entry, std::int64_t size) {
    if (entry->Prev != nullptr) {
        entry->Prev->Next = entry->Next;
    } else {
        FirstEntry = entry->Next;
    }
    if (entry->Next != nullptr) {
        entry->Next->Prev = entry->Prev;
    } else if (LastEntry == entry) {
        LastEntry = entry->Prev;
    }
    --FileCount;
    if (IsTagged(entry)) --TagCount;
    TotalBytes -= size;
}

std::string EntryDosFolder(const FileEntry* entry) { return DosFolder(entry); }

std::string EntryDir(const FileEntry* entry) {
    return platform::CutTo(platform::Utf8ToCp437(DosFolder(entry), '?', true), DirColumns);
}

std::string EntryHostPath(const FileEntry* entry) {
    std::string path(FolderBytes(entry));
    if (path.empty() || path.back() != '/') path += '/';
    path += NameBytes(entry);
    return path;
}

std::string EntryHostFolder(const FileEntry* entry) {
    std::string folder = FolderBytes(entry);
    return folder.empty() ? std::string("/") : folder;
}

std::string EntryFileName(const FileEntry* entry) { return std::string(NameBytes(entry)); }

std::string EntryPath(const FileEntry* entry) {
    std::string dosPath = DosFolder(entry);
    if (dosPath.empty() || dosPath.back() != '\\') dosPath += '\\';
    dosPath += NameBytes(entry);
    return platform::CutTo(dosPath, MaxEntryPath);
}
