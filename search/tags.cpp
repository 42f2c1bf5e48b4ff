// The tag procedures of the result list and the reset of its counters at start-up.
#include "search/tags.hpp"

#include "search/result_list.hpp"

void ToggleTag(FileEntry* entry) {
    TagCount += entry->Tagged ? -1 : 1;
    entry->Tagged = !entry->Tagged;
}

void TagAll() {
    TagCount = FileCount;
    for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) {
        entry->Tagged = true;
    }
}

void UntagAll() {
    TagCount = 0;
    for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) {
        entry->Tagged = false;
    }
}

void InvertTags() {
    for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) {
        ToggleTag(entry);
    }
}

void ResetResultList() {
    FileCount = 0;
    TagCount = 0;
    TotalBytes = 0;
    OutOfMemory = false;
    Sorted = false;
}
