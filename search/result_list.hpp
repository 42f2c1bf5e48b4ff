// The found-file record and the result list with its counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/short_string.hpp"

// One found file. The record is allocated whole on the program heap, with the file's host
// name (NameLength bytes) right behind it in the same allocation. The first record of
// each folder also holds that folder's host path (FolderLength bytes, before the name);
// every later match of the same folder points to it through Folder. Records are never
// released one by one, so the folder a record points to lives as long as the record.
// The DOS-style folder text shown, dumped and entered follows from the drive letter and
// the host path (EntryDir), so the record keeps no copy of it.
struct FileEntry {
    platform::ShortString<38> Line;  // display line (FormatEntryLine), CP437
    FileEntry* Prev;
    FileEntry* Next;
    bool Tagged;
    char Drive;                  // folder record only: the drive letter, upper case
    std::uint16_t NameLength;    // host name bytes behind the record
    std::uint16_t FolderLength;  // folder record only: host folder bytes behind the record
    std::uint16_t
        RootLength;     // folder record only: leading folder bytes that are the drive's root, no trailing "/"
    FileEntry* Folder;  // the record holding this file's folder (itself for the first); nil for the spare
};

// The list lives from CreateResultList (search run) to the end of the program; its
// records are freed with the heap by the exit procedure. The counters change only through
// the list's procedures (here and search/tags).
extern FileEntry* FirstEntry;    // owner: search/result_list; also relinked by search/sort
extern FileEntry* LastEntry;     // owner: search/result_list; also relinked by search/sort
extern int FileCount;            // owner: search/result_list; reset by search/tags
extern int TagCount;             // owner: search/result_list; changed by search/tags, lowered by UnlinkEntry
extern std::int64_t TotalBytes;  // owner: search/result_list; reset by search/tags
extern bool OutOfMemory;  // owner: search/result_list; also set by the heap-error hook (shell/exit_handler)
extern bool Sorted;       // owner: search/result_list; set by search/sort, reset by search/tags

// The longest host path a record keeps (its 16-bit length fields); the walk lists no file
// whose path would be longer, so every listed path is whole.
inline constexpr std::size_t MaxEntryHostPath = 0xFFFF;

// The longest folder text of a record (EntryDir).
inline constexpr std::size_t DirColumns = 72;

// Free heap bytes below which the search stops.
inline constexpr std::int32_t SearchMemoryFloor = 400;

// The folder a match was found in: its drive, its whole host path, and how many leading
// bytes of that path are the drive's root folder without a trailing "/" ("/data/c" of
// "/data/c/DOCS": 7; a drive at the host's root: 0).
struct MatchFolder {
    char Drive;
    std::string_view HostFolder;
    std::size_t RootLength;
};

// Creates the list with its first spare record (before the first drive is searched).
void CreateResultList();
// Appends one match (fills the spare, adds a new spare; "OUT OF MEMORY!" below the floor).
// name is the file's host name, a single path component.
void AppendEntry(std::string_view line, const MatchFolder& folder, std::string_view name, std::int64_t size);
// Removes the spare at the end of the search.
void CloseResultList();
// Unlinks an entry (the record keeps its own links and its tag) and lowers the counters:
// FileCount by one, TagCount by one when the entry is tagged, TotalBytes by size.
void UnlinkEntry(FileEntry* entry, std::int64_t size);

// The folder text of an entry: drive letter, ":" and the path from the root ("\" for the
// root itself), in CP437 for the screen, cut at DirColumns.
std::string EntryDir(const FileEntry* entry);
// The same folder text uncut, host names as on disk (UTF-8), for the screen to show by
// columns.
std::string EntryDosFolder(const FileEntry* entry);
// The file's full host path.
std::string EntryHostPath(const FileEntry* entry);
// The host folder that holds the file.
std::string EntryHostFolder(const FileEntry* entry);
// The file's name as on disk (host bytes, not converted for the screen).
std::string EntryFileName(const FileEntry* entry);
// The DOS-style full path: drive, ":" and the uncut folder path with "\", then the name;
// at most 255 bytes, host names as on disk (convert with Utf8ToCp437 to show it).
std::string EntryPath(const FileEntry* entry);
