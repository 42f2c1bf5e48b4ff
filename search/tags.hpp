// Changes to the result list's tags and counters. The browser and start-up go through
// these; only the result list's own procedures touch FileCount, TagCount and TotalBytes
// otherwise (AppendEntry and UnlinkEntry).
#pragma once

struct FileEntry;

// Whether the user has tagged the entry.
bool IsTagged(const FileEntry* entry);
// Tags or untags the entry, TagCount left as it is (for a record being made).
void SetTag(FileEntry* entry, bool tagged);
// Tags or untags one entry and keeps TagCount in step.
void ToggleTag(FileEntry* entry);
// Every entry tagged; TagCount becomes FileCount.
void TagAll();
// No entry tagged; TagCount becomes 0.
void UntagAll();
// Each entry's tag reversed; TagCount follows.
void InvertTags();
// The list's state before a run: no files counted, nothing tagged, no bytes, memory not
// short, not sorted.
void ResetResultList();
