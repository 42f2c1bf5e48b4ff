// Sorting the result list by name. The order is that of a bucket sort: the records go
// into buckets by the first character of the file name, each bucket is kept in order by
// insertion (a record goes in front of the first one whose line is not less than its
// own, so equal lines come out in the reverse of their order before the sort), and the
// buckets follow each other in character order.
//
// The same order is reached in O(n log n) by sorting on the key (bucket, line, and for
// equal keys the record that came later first). The sort works on a temporary index that
// holds each record's whole key (56 bytes a record, given back at once), so that no
// comparison reads a record: in a list of a whole drive the records lie far apart, and
// a comparison that follows two pointers waits for memory twice. When the index cannot
// be had, a merge sort of the list itself gives the same order, relinked in place with
// nothing allocated.
#include "search/sort.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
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

// Relinks the records in the order of the chain along Next that begins at first.
void Rechain(FileEntry* first) {
    FirstEntry = first;
    FileEntry* previous = nullptr;
    for (FileEntry* record = first; record != nullptr; record = record->Next) {
        record->Prev = previous;
        previous = record;
    }
    if (previous != nullptr) LastEntry = previous;
}

// One record of the index: its whole key (the bucket, the line with 0 after its end, and
// the line's length, so that a line sorts before a longer one it begins) and its place
// before the sort.
constexpr std::size_t KeyBytes = 1 + sizeof(FileEntry::Line.Chars) + 1;

struct IndexItem {
    std::array<unsigned char, KeyBytes> Key;
    std::uint32_t Order;
    FileEntry* Record;
};

IndexItem ItemOf(FileEntry* record, std::uint32_t order) {
    IndexItem item{{}, order, record};
    const std::string_view line = record->Line.View();
    item.Key[0] = static_cast<unsigned char>(SortKey(record));
    std::copy(line.begin(), line.end(), item.Key.begin() + 1);
    item.Key[KeyBytes - 1] = static_cast<unsigned char>(line.size());
    return item;
}

// Byte-wise over the whole key, which equals KeyLess; equal keys by their places.
bool ItemLess(const IndexItem& a, const IndexItem& b) {
    if (const int order = std::memcmp(a.Key.data(), b.Key.data(), KeyBytes); order != 0) return order < 0;
    return a.Order > b.Order;
}

// False when there is no memory for the index.
bool SortByIndex() {
    std::size_t count = 0;
    for (const FileEntry* record = FirstEntry; record != nullptr; record = record->Next) ++count;
    if (count == 0 || count > UINT32_MAX) return false;
    std::unique_ptr<IndexItem[]> index(new (std::nothrow) IndexItem[count]);
    if (!index) return false;
    std::uint32_t order = 0;
    for (FileEntry* record = FirstEntry; record != nullptr; record = record->Next, ++order) {
        index[order] = ItemOf(record, order);
    }
    std::sort(index.get(), index.get() + count, ItemLess);
    // Both links of each record from the index: no walk along the new order, whose
    // records lie all over memory.
    for (std::size_t i = 0; i < count; ++i) {
        index[i].Record->Prev = i > 0 ? index[i - 1].Record : nullptr;
        index[i].Record->Next = i + 1 < count ? index[i + 1].Record : nullptr;
    }
    FirstEntry = index[0].Record;
    LastEntry = index[count - 1].Record;
    return true;
}

}  // namespace

void SortListInPlace() {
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
    Rechain(sorted);
}

void SortList() {
    if (Sorted) {
        return;
    }
    if (FirstEntry != nullptr && !SortByIndex()) SortListInPlace();
    Sorted = true;
}
