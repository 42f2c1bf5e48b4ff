// Sorting the result list by name. The order is that of a bucket sort: the records go
// into buckets by the first character of the file name, each bucket is kept in order by
// insertion (a record goes in front of the first one whose line is not less than its
// own, so equal lines come out in the reverse of their order before the sort), and the
// buckets follow each other in character order.
//
// The same order is reached by one merge sort of the whole list in O(n log n): keyed by
// the bucket, then the line, with a tie between equal keys going to the record that came
// later. The records are relinked in place and nothing is allocated; the merges take
// the list in runs that lie close together in memory, so most of them work in the cache.
#include "search/sort.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "search/result_list.hpp"
#include "shell/presentation.hpp"

namespace {

// The first character of the file name: behind the leading blank in colour, the first
// character of the line in monochrome; 0 for a line too short to have one.
unsigned SortKey(const FileEntry* entry) {
    const std::string_view line = entry->Line.View();
    const std::size_t position = MonoMode ? 0 : 1;
    return position < line.size() ? static_cast<unsigned char>(line[position]) : 0;
}

// a goes before b: an earlier bucket, or the same bucket and a smaller line (byte-wise; a
// prefix is the smaller).
bool KeyLess(const FileEntry* a, const FileEntry* b) {
    const unsigned keyA = SortKey(a);
    const unsigned keyB = SortKey(b);
    if (keyA != keyB) return keyA < keyB;
    return a->Line.View() < b->Line.View();
}

// Merges two chains along Next (earlier holds records that stood before those of later),
// each already in order. On equal keys the record of later goes first.
FileEntry* Merge(FileEntry* earlier, FileEntry* later) {
    FileEntry head{};
    FileEntry* tail = &head;
    while (earlier != nullptr && later != nullptr) {
        if (KeyLess(earlier, later)) {
            tail->Next = earlier;
            earlier = earlier->Next;
        } else {
            tail->Next = later;
            later = later->Next;
        }
        tail = tail->Next;
    }
    tail->Next = earlier != nullptr ? earlier : later;
    return head.Next;
}

// Enough levels for any list that fits in memory: level i holds a run of 2^i records.
constexpr std::size_t Levels = 64;

}  // namespace

void SortList() {
    if (Sorted) {
        return;
    }
    // A binary counter of runs: each record is a run of one; two runs of the same level
    // merge into one of the next. Level i only ever holds records that came before those
    // of every lower level.
    std::array<FileEntry*, Levels> runs{};
    for (FileEntry* record = FirstEntry; record != nullptr;) {
        FileEntry* following = record->Next;  // read before the record is relinked
        record->Next = nullptr;
        FileEntry* carry = record;
        std::size_t level = 0;
        while (level + 1 < Levels && runs[level] != nullptr) {
            carry = Merge(runs[level], carry);
            runs[level] = nullptr;
            ++level;
        }
        runs[level] = runs[level] != nullptr ? Merge(runs[level], carry) : carry;
        record = following;
    }
    FileEntry* sorted = nullptr;
    for (FileEntry* run : runs) {
        if (run != nullptr) sorted = Merge(run, sorted);
    }

    FirstEntry = sorted;
    FileEntry* previous = nullptr;
    for (FileEntry* record = sorted; record != nullptr; record = record->Next) {
        record->Prev = previous;
        previous = record;
    }
    if (previous != nullptr) LastEntry = previous;
    Sorted = true;
}
