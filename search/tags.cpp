// The tag procedures of the result list and the reset of its counters at start-up.
//
// T, U and I take the same time for a list of any length: they change the tag of every
// entry at once through three values kept here, and a record's own tag counts only when
// it was set since the last T or U. A record's tag is its TagBit when its TagEpoch is the
// current epoch, else the tag T or U gave every record; either way read inverted after
// an odd number of I since. T and U start a new epoch; once in 256 of them the epoch
// comes round again, and then every record's tag is written out in full first, so that
// no record set in an earlier round passes for one of the new round.
#include "search/tags.hpp"

#include <cstdint>

#include "search/result_list.hpp"

namespace {

std::uint8_t CurrentEpoch = 0;  // owner: search/tags (the list's lifetime); reset by ResetResultList
bool EveryTag = false;          // owner: search/tags; the tag of a record set before the current epoch
bool Inverted = false;          // owner: search/tags; every tag reads reversed

// Every entry gets the tag given: at once, or once in 256 times by a walk of the list.
void SetEveryTag(bool tagged) {
    Inverted = false;
    EveryTag = tagged;
    if (CurrentEpoch == UINT8_MAX) {
        CurrentEpoch = 0;
        for (FileEntry* entry = FirstEntry; entry != nullptr; entry = entry->Next) SetTag(entry, tagged);
        return;
    }
    ++CurrentEpoch;
}

}  // namespace

bool IsTagged(const FileEntry* entry) {
    const bool stored = entry->TagEpoch == CurrentEpoch ? entry->TagBit : EveryTag;
    return stored != Inverted;
}

void SetTag(FileEntry* entry, bool tagged) {
    entry->TagEpoch = CurrentEpoch;
    entry->TagBit = tagged != Inverted;
}

void ToggleTag(FileEntry* entry) {
    const bool tagged = IsTagged(entry);
    TagCount += tagged ? -1 : 1;
    SetTag(entry, !tagged);
}

void TagAll() {
    TagCount = FileCount;
    SetEveryTag(true);
}

void UntagAll() {
    TagCount = 0;
    SetEveryTag(false);
}

void InvertTags() {
    TagCount = FileCount - TagCount;
    Inverted = !Inverted;
}

void ResetResultList() {
    FileCount = 0;
    TagCount = 0;
    TotalBytes = 0;
    OutOfMemory = false;
    Sorted = false;
    CurrentEpoch = 0;
    EveryTag = false;
    Inverted = false;
}
