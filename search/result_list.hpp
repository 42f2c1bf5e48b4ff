// The found-file record and the result list with its counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/short_string.hpp"

// One found file. The record is allocated whole on the program heap; the file's full
// host path (HostPathLength bytes) is stored right behind it in the same allocation.
struct FileEntry {
    platform::ShortString<38> Line;  // display line (FormatEntryLine), CP437
    platform::ShortString<72> Dir;   // DOS-style folder text in CP437 for the screen, cut at 72
    FileEntry* Prev;
    FileEntry* Next;
    bool Tagged;
    std::uint16_t HostPathLength;
};

// The list lives from CreateResultList (search run) to the end of the program; its
// records are freed with the heap by the exit procedure. The counters change only through
// the list's procedures (here and search/tags).
extern FileEntry* FirstEntry;    // owner: search/result_list; also relinked by search/sort
extern FileEntry* LastEntry;     // owner: search/result_list; also relinked by search/sort
extern int FileCount;            // owner: search/result_list; reset by search/tags
extern int TagCount;             // owner: search/result_list; changed by search/tags, lowered by UnlinkEntry
extern std::int64_t TotalBytes;  // owner: search/result_list; reset by search/tags
extern bool OutOfMemory;         // owner: search/result_list; also set by the heap-error hook (shell/exit_handler)
extern bool Sorted;              // owner: search/result_list; set by search/sort, reset by search/tags

// The longest host path a record keeps (its 16-bit length field); the walk lists no file
// whose path would be longer, so every listed path is whole.
inline constexpr std::size_t MaxEntryHostPath = 0xFFFF;

// Free heap bytes below which the search stops.
inline constexpr std::int32_t SearchMemoryFloor = 400;

// Creates the list with its first spare record (before the first drive is searched).
void CreateResultList();
// Appends one match (fills the spare, adds a new spare; "OUT OF MEMORY!" below the floor).
void AppendEntry(std::string_view line, std::string_view dir, std::string_view hostPath, std::int64_t size);
// Removes the spare at the end of the search.
void CloseResultList();
// Unlinks an entry (the record keeps its own links and its tag) and lowers the counters:
// FileCount by one, TagCount by one when the entry is tagged, TotalBytes by size.
void UnlinkEntry(FileEntry* entry, std::int64_t size);

// The file's full host path, as kept in the record.
std::string_view EntryHostPath(const FileEntry* entry);
// The host folder that holds the file.
std::string EntryHostFolder(const FileEntry* entry);
// The file's name as on disk (host bytes, not converted for the screen).
std::string EntryFileName(const FileEntry* entry);
// The DOS-style full path: drive, ":" and the uncut folder path with "\", then the name;
// at most 255 bytes, host names as on disk (convert with Utf8ToCp437 to show it).
std::string EntryPath(const FileEntry* entry);
