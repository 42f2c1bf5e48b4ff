// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "search/result_list.hpp"
FileEntry* FirstEntry = nullptr;
FileEntry* LastEntry = nullptr;
FileEntry* CurrentEntry = nullptr;
int FileCount = 0;
int TagCount = 0;
std::int64_t TotalBytes = 0;
bool OutOfMemory = false;
bool Sorted = false;
void CreateResultList() {}
void AppendEntry(std::string_view, std::string_view, std::string_view, std::int64_t) {}
void CloseResultList() {}
void UnlinkEntry(FileEntry*, std::int64_t) {}
std::string_view EntryHostPath(const FileEntry*) { return {}; }
std::string EntryHostFolder(const FileEntry*) { return {}; }
std::string EntryFileName(const FileEntry*) { return {}; }
std::string EntryPath(const FileEntry*) { return {}; }
