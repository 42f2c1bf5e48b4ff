// Sorting the result list by name. The order is that of a bucket sort: the records go
// into buckets by the first character of the file name, each bucket is kept in order by
// insertion (a record goes in front of the first one whose line is not less than its
// own, so equal lines come out in the reverse of their order before the sort), and the
// buckets follow each other in character order. That order holds for names of CP437
// text; a name beyond CP437 goes after all of them, and such names follow each other by
// their code points after case folding (then by line, then by their bytes), as the text
// layer's CompareForSort orders them, so their order is the same from run to run.
//
// The same order is reached in O(n log n) by sorting on the key (bucket, line, and for
// equal keys the record that came later first). The sort works on a temporary index that
// holds each record's whole key (56 bytes a record, given back at once; a name beyond
// CP437 also keeps its folded code points beside it), so that no comparison reads a
// record: in a list of a whole drive the records lie far apart, and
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
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/host_text.hpp"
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

// a goes before b. Two names of CP437 text: an earlier bucket, or the same bucket and a
// smaller line (byte-wise; a prefix is the smaller). Otherwise as the text layer orders
// them (CP437 text first).
bool KeyLess(const FileEntry* a, const FileEntry* b) {
    const std::string nameA = EntryFileName(a);
    const std::string nameB = EntryFileName(b);
    if (platform::IsCp437Text(nameA) && platform::IsCp437Text(nameB)) {
        const unsigned keyA = SortKey(a);
        const unsigned keyB = SortKey(b);
        if (keyA != keyB) return keyA < keyB;
        return a->Line.View() < b->Line.View();
    }
    return platform::CompareForSort(nameA, a->Line.View(), nameB, b->Line.View()) < 0;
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

// One record of the index: its key and its place before the sort. The key of a name of
// CP437 text is 0, the bucket, the line with 0 after its end, and the line's length (so
// that a line sorts before a longer one it begins): compared byte-wise it is the whole
// order. A name beyond CP437 has 1 and the number of its entry in the list of such names.
constexpr std::size_t KeyBytes = 2 + sizeof(FileEntry::Line.Chars) + 1;
constexpr unsigned char Cp437Name = 0;
constexpr unsigned char BeyondCp437 = 1;

struct IndexItem {
    std::array<unsigned char, KeyBytes> Key;
    std::uint32_t Order;
    FileEntry* Record;
};

// What orders a name beyond CP437, taken once for the whole sort.
struct BeyondKey {
    std::u32string Folded;
    std::string Line;
    std::string Name;
};
using BeyondKeys = std::vector<BeyondKey>;

IndexItem ItemOf(FileEntry* record, std::uint32_t order, BeyondKeys& beyond) {
    IndexItem item{{}, order, record};
    std::string name = EntryFileName(record);
    const std::string_view line = record->Line.View();
    if (!platform::IsCp437Text(name)) {
        item.Key[0] = BeyondCp437;
        const auto number = static_cast<std::uint32_t>(beyond.size());
        std::memcpy(item.Key.data() + 1, &number, sizeof number);
        beyond.push_back({platform::FoldedCodePoints(name), std::string(line), std::move(name)});
        return item;
    }
    item.Key[0] = Cp437Name;
    item.Key[1] = static_cast<unsigned char>(SortKey(record));
    std::copy(line.begin(), line.end(), item.Key.begin() + 2);
    item.Key[KeyBytes - 1] = static_cast<unsigned char>(line.size());
    return item;
}

std::uint32_t BeyondNumber(const IndexItem& item) {
    std::uint32_t number = 0;
    std::memcpy(&number, item.Key.data() + 1, sizeof number);
    return number;
}

// Equal keys go by their places, the later first.
bool ItemLess(const BeyondKeys& beyond, const IndexItem& a, const IndexItem& b) {
    if (a.Key[0] == BeyondCp437 && b.Key[0] == BeyondCp437) {
        const BeyondKey& keyA = beyond[BeyondNumber(a)];
        const BeyondKey& keyB = beyond[BeyondNumber(b)];
        if (const int order = keyA.Folded.compare(keyB.Folded); order != 0) return order < 0;
        if (const int order = keyA.Line.compare(keyB.Line); order != 0) return order < 0;
        if (const int order = keyA.Name.compare(keyB.Name); order != 0) return order < 0;
    } else if (const int order = std::memcmp(a.Key.data(), b.Key.data(), KeyBytes); order != 0) {
        return order < 0;
    }
    return a.Order > b.Order;
}

// False when there is no memory for the index.
bool SortByIndex() {
    std::size_t count = 0;
    for (const FileEntry* record = FirstEntry; record != nullptr; record = record->Next) ++count;
    if (count == 0 || count > UINT32_MAX) return false;
    std::unique_ptr<IndexItem[]> index(new (std::nothrow) IndexItem[count]);
    if (!index) return false;
    try {
        BeyondKeys beyond;
        std::uint32_t order = 0;
        for (FileEntry* record = FirstEntry; record != nullptr; record = record->Next, ++order) {
            index[order] = ItemOf(record, order, beyond);
        }
        std::sort(index.get(), index.get() + count,
                  [&beyond](const IndexItem& a, const IndexItem& b) { return ItemLess(beyond, a, b); });
    } catch (const std::bad_alloc&) {
        return false;  // nothing relinked yet
    }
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
