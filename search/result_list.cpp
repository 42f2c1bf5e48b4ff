// The found-file list: its records on the program heap, the spare at its end during the
// search, unlinking, and the names and paths read back from a record's kept host path.
//
// A record's host path is stored right behind it in the same block, so its size is only
// known when a match comes in. The spare is therefore a bare record that stays at the end
// of the list for the whole search: each match gets one block of its exact size, linked
// in front of the spare. The list keeps the shape the rest of the program expects (filled
// records, then the unfilled spare), each match costs one allocation, and the free-memory
// figure counts only blocks that really exist.
#include "search/result_list.hpp"

#include "platform/folder_walk.hpp"

#include <cstring>
#include <new>

#include "platform/dos_services.hpp"
#include "platform/heap.hpp"
#include "shell/screen_output.hpp"

FileEntry* FirstEntry = nullptr;
FileEntry* LastEntry = nullptr;
FileEntry* CurrentEntry = nullptr;
int FileCount = 0;
int TagCount = 0;
std::int64_t TotalBytes = 0;
bool OutOfMemory = false;
bool Sorted = false;

namespace {

// The spare at the end of the list while the search runs; nil once it is gone.
FileEntry* Spare = nullptr;  // owner: search/result_list

std::size_t BlockSize(std::size_t hostPathLength) { return sizeof(FileEntry) + hostPathLength; }

char* HostPathBytes(FileEntry* entry) { return reinterpret_cast<char*>(entry + 1); }
const char* HostPathBytes(const FileEntry* entry) { return reinterpret_cast<const char*>(entry + 1); }

FileEntry* NewRecord(std::string_view hostPath) {
    void* block = platform::HeapAllocate(BlockSize(hostPath.size()));
    if (block == nullptr) return nullptr;
    auto* entry = new (block) FileEntry{};
    entry->Prev = nullptr;
    entry->Next = nullptr;
    entry->Tagged = false;
    entry->HostPathLength = static_cast<std::uint16_t>(hostPath.size());
    if (!hostPath.empty()) std::memcpy(HostPathBytes(entry), hostPath.data(), hostPath.size());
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
    platform::StopReadAhead();  // nothing more is entered: the folders read ahead are not wanted
    DropSpare();
    MessageBox("OUT OF MEMORY!");
}

}  // namespace

void CreateResultList() {
    Spare = NewRecord({});
    FirstEntry = Spare;
    LastEntry = Spare;
}

void AppendEntry(std::string_view line, std::string_view dir, std::string_view hostPath, std::int64_t size) {
    if (OutOfMemory || Spare == nullptr) return;
    // The walk enters no folder whose files could pass the record's limit.
    if (hostPath.size() > MaxEntryHostPath) return;

    FileEntry* entry = NewRecord(hostPath);
    if (entry == nullptr) {
        // The heap-error hook has answered nil: the match is not counted, as it is not stored.
        StopForLackOfMemory();
        return;
    }
    entry->Line = line;
    entry->Dir = dir;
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

std::string_view EntryHostPath(const FileEntry* entry) { return {HostPathBytes(entry), entry->HostPathLength}; }

std::string EntryHostFolder(const FileEntry* entry) {
    const std::string_view path = EntryHostPath(entry);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string EntryFileName(const FileEntry* entry) {
    const std::string_view path = EntryHostPath(entry);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string EntryPath(const FileEntry* entry) {
    constexpr std::size_t MaxPath = 255;
    const std::string_view hostPath = EntryHostPath(entry);
    const char letter = entry->Dir.Empty() ? '?' : entry->Dir.Chars[0];
    for (const auto& drive : platform::DriveTable()) {
        if (drive.Letter != letter || drive.HostFolder.empty()) continue;
        std::string_view folder = drive.HostFolder;
        while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        if (folder == "/") folder = {};
        if (hostPath.size() <= folder.size() || hostPath.substr(0, folder.size()) != folder ||
            hostPath[folder.size()] != '/') {
            break;
        }
        std::string dosPath{letter, ':'};
        for (char c : hostPath.substr(folder.size())) dosPath += c == '/' ? '\\' : c;
        return platform::CutTo(dosPath, MaxPath);
    }
    // A path outside its drive's folder (the table changed since the search): Dir and name.
    std::string dosPath = entry->Dir.Str();
    if (dosPath.empty() || dosPath.back() != '\\') dosPath += '\\';
    dosPath += EntryFileName(entry);
    return platform::CutTo(dosPath, MaxPath);
}
