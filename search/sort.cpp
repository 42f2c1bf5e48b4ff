// The bucket sort of the result list: the records are spread over buckets by the first
// character of the file name, kept in order inside each bucket by insertion, and the
// buckets are chained in character order. Records are relinked in place; nothing is
// allocated. Equal lines come out in reverse order (the sort is not stable).
#include "search/sort.hpp"

#include <array>
#include <string_view>

#include "search/result_list.hpp"
#include "shell/presentation.hpp"

namespace {

// Buckets 1 to 255 by character code. A file name never begins with code 0; slot 0
// only keeps a record with an empty line from being lost.
using BucketTable = std::array<FileEntry*, 256>;

// The first character of the file name: behind the leading blank in colour, the first
// character of the line in monochrome.
unsigned SortKey(const FileEntry* entry) {
    std::string_view line = entry->Line.View();
    std::size_t position = MonoMode ? 0 : 1;
    if (position >= line.size()) {
        return 0;
    }
    return static_cast<unsigned char>(line[position]);
}

// Byte-wise comparison of whole lines; a prefix is the smaller.
bool LineLess(const FileEntry* a, const FileEntry* b) { return a->Line.View() < b->Line.View(); }

// R goes in front of the first record of its bucket whose line is not less than its own.
void InsertIntoBucket(FileEntry*& head, FileEntry* record) {
    if (head == nullptr) {
        record->Prev = nullptr;
        record->Next = nullptr;
        head = record;
        return;
    }
    FileEntry* before = nullptr;
    FileEntry* at = head;
    while (at != nullptr && LineLess(at, record)) {
        before = at;
        at = at->Next;
    }
    if (at == nullptr) {
        before->Next = record;
        record->Prev = before;
        record->Next = nullptr;
    } else if (at == head) {
        at->Prev = record;
        record->Next = at;
        record->Prev = nullptr;
        head = record;
    } else {
        before->Next = record;
        record->Prev = before;
        record->Next = at;
        at->Prev = record;
    }
}

}  // namespace

void SortList() {
    if (Sorted) {
        return;
    }
    BucketTable buckets{};

    FileEntry* record = FirstEntry;
    while (record != nullptr) {
        FileEntry* following = record->Next;  // read before the record is relinked
        InsertIntoBucket(buckets[SortKey(record)], record);
        record = following;
    }

    FileEntry* last = nullptr;
    for (FileEntry* head : buckets) {
        if (head == nullptr) {
            continue;
        }
        if (last == nullptr) {
            FirstEntry = head;
            head->Prev = nullptr;
        } else {
            last->Next = head;
            head->Prev = last;
        }
        last = head;
        while (last->Next != nullptr) {
            last = last->Next;
        }
    }
    if (last != nullptr) {
        last->Next = nullptr;
    }
    Sorted = true;
}
