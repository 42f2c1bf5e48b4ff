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
#include "search/result_list.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/cp437.hpp"
#include "shell/screen_output.hpp"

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

std::size_t BlockSize(std::size_t folderLength, std::size_t nameLength) {
    return sizeof(FileEntry) + folderLength + nameLength;
}

const char* TrailingBytes(const FileEntry* entry) { return reinterpret_cast<const char*>(entry + 1); }
char* TrailingBytes(FileEntry* entry) { return reinterpret_cast<char*>(entry + 1); }

std::string_view FolderBytes(const FileEntry* entry) {
    const FileEntry* folder = entry->Folder;
    if (folder == nullptr) return {};
    return {TrailingBytes(folder), folder->FolderLength};
}

std::string_view NameBytes(const FileEntry* entry) {
    return {TrailingBytes(entry) + entry->FolderLength, entry->NameLength};
}

// The folder's path below the drive root in host form ("/DOCS/OLD"; empty for the root).
std::string_view PathBelowRoot(const FileEntry* entry) {
    const std::string_view folder = FolderBytes(entry);
    std::string_view below = folder.substr(std::min<std::size_t>(entry->Folder->RootLength, folder.size()));
    if (below == "/") below = {};  // the root of a drive at the host's root
    return below;
}

// Drive letter, ":" and the path from the root with "\" between names, host bytes.
std::string DosFolder(const FileEntry* entry) {
    if (entry->Folder == nullptr) return {};
    std::string text{entry->Folder->Drive, ':'};
    const std::string_view below = PathBelowRoot(entry);
    if (below.empty()) return text + '\\';
    for (char c : below) text += c == '/' ? '\\' : c;
    return text;
}

// The first record of the folder of the last match, when the new match shares it.
FileEntry* SharedFolder(const MatchFolder& folder) {
    if (Spare->Prev == nullptr) return nullptr;
    FileEntry* last = Spare->Prev->Folder;
    if (last == nullptr || last->Drive != folder.Drive || last->RootLength != folder.RootLength) return nullptr;
    if (FolderBytes(last) != folder.HostFolder) return nullptr;
    return last;
}

FileEntry* NewRecord(std::size_t folderLength, std::size_t nameLength) {
    void* block = platform::HeapAllocate(BlockSize(folderLength, nameLength));
    if (block == nullptr) return nullptr;
    auto* entry = new (block) FileEntry{};
    entry->Prev = nullptr;
    entry->Next = nullptr;
    entry->Tagged = false;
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
    platform::HeapRelease(Spare, BlockSize(0, 0));
    Spare = nullptr;
}

void StopForLackOfMemory() {
    OutOfMemory = true;
    DropSpare();
    MessageBox("OUT OF MEMORY!");
}

}  // namespace

void CreateResultList() {
    Spare = NewRecord(0, 0);
    FirstEntry = Spare;
    LastEntry = Spare;
}

void AppendEntry(std::string_view line, const MatchFolder& folder, std::string_view name, std::int64_t size) {
    if (OutOfMemory || Spare == nullptr) return;
    // The walk enters no folder whose files could pass the record's limit.
    if (folder.HostFolder.size() + 1 + name.size() > MaxEntryHostPath) return;

    FileEntry* shared = SharedFolder(folder);
    const std::size_t folderLength = shared != nullptr ? 0 : folder.HostFolder.size();
    FileEntry* entry = NewRecord(folderLength, name.size());
    if (entry == nullptr) {
        // The heap-error hook has answered nil: the match is not counted, as it is not stored.
        StopForLackOfMemory();
        return;
    }
    entry->Line = line;
    entry->NameLength = static_cast<std::uint16_t>(name.size());
    entry->FolderLength = static_cast<std::uint16_t>(folderLength);
    if (shared != nullptr) {
        entry->Folder = shared;
    } else {
        entry->Folder = entry;
        entry->Drive = folder.Drive;
        entry->RootLength = static_cast<std::uint16_t>(std::min(folder.RootLength, folderLength));
        std::memcpy(TrailingBytes(entry), folder.HostFolder.data(), folderLength);
    }
    if (!name.empty()) std::memcpy(TrailingBytes(entry) + folderLength, name.data(), name.size());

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
    if (entry->Next != nullptr) entry->Next->Prev = entry->Prev;
    --FileCount;
    if (entry->Tagged) --TagCount;
    TotalBytes -= size;
}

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
    const std::string_view folder = FolderBytes(entry);
    return std::string(folder.empty() ? std::string_view("/") : folder);
}

std::string EntryFileName(const FileEntry* entry) { return std::string(NameBytes(entry)); }

std::string EntryPath(const FileEntry* entry) {
    std::string dosPath = DosFolder(entry);
    if (dosPath.empty() || dosPath.back() != '\\') dosPath += '\\';
    dosPath += NameBytes(entry);
    return platform::CutTo(dosPath, MaxEntryPath);
}
