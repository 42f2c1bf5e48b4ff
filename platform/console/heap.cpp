// The program's heap: one fixed arena, a top-of-heap pointer that grows upward, and a
// free list (ordered by address, neighbours merged) for blocks released below the top.
#include "platform/console/heap.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <vector>

#include "platform/console/runtime.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELK_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VELK_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VELK_POISON(address, size) ((void)(address), (void)(size))
#define VELK_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace platform {

HeapErrorFunction HeapError = nullptr;

namespace {

constexpr std::size_t Granule = 8;
constexpr int HeapOverflowFault = 203;

alignas(16) std::byte arena[HeapArenaSize];
// Offset of the first byte above every block ever handed out since the last mark release.
std::size_t heapTop = 0;
// Free blocks below heapTop: offset -> size.
std::map<std::size_t, std::size_t> freeBlocks;
// The marks in force, oldest first. A block handed out after a mark must lie above it,
// or releasing to the mark would not take it back: free blocks below the newest mark
// stay unused until that mark is released.
std::vector<std::size_t> marks;

std::size_t LowestUsableOffset() { return marks.empty() ? 0 : marks.back(); }

std::size_t Rounded(std::size_t size) {
    if (size == 0) size = 1;
    return (size + Granule - 1) / Granule * Granule;
}

void* TakeFromFreeList(std::size_t size) {
    for (auto it = freeBlocks.lower_bound(LowestUsableOffset()); it != freeBlocks.end(); ++it) {
        if (it->second < size) continue;
        const std::size_t offset = it->first;
        const std::size_t remaining = it->second - size;
        freeBlocks.erase(it);
        if (remaining > 0) freeBlocks.emplace(offset + size, remaining);
        return arena + offset;
    }
    return nullptr;
}

void* TryAllocate(std::size_t size) {
    void* block = TakeFromFreeList(size);
    if (block == nullptr && HeapArenaSize - heapTop >= size) {
        block = arena + heapTop;
        heapTop += size;
    }
    if (block != nullptr) VELK_UNPOISON(block, size);
    return block;
}

// A free block that ends at the top merges into the space above the top; the top never
// sinks below the newest mark.
void LowerTopOverFreeBlocks() {
    const std::size_t floor = LowestUsableOffset();
    while (!freeBlocks.empty()) {
        auto last = std::prev(freeBlocks.end());
        if (last->first + last->second != heapTop) break;
        if (last->first < floor) {
            if (heapTop > floor) {
                last->second = floor - last->first;
                heapTop = floor;
            }
            break;
        }
        heapTop = last->first;
        freeBlocks.erase(last);
    }
}

}  // namespace

void* HeapAllocate(std::size_t size) {
    const std::size_t wanted = Rounded(size);
    for (;;) {
        if (wanted <= HeapArenaSize) {
            if (void* block = TryAllocate(wanted)) return block;
        }
        const auto reported = static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF));
        const int answer = HeapError != nullptr ? HeapError(reported) : 0;
        if (answer == 1) return nullptr;
        if (answer != 2) RunError(HeapOverflowFault);
    }
}

void HeapRelease(void* block, std::size_t size) {
    if (block == nullptr) return;
    auto* start = static_cast<std::byte*>(block);
    if (start < arena || start >= arena + heapTop) return;  // not ours, or gone with a mark
    std::size_t offset = static_cast<std::size_t>(start - arena);
    std::size_t length = std::min(Rounded(size), heapTop - offset);
    auto next = freeBlocks.lower_bound(offset);
    if (next != freeBlocks.end() && next->first < offset + length) return;  // already free
    if (next != freeBlocks.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second > offset) return;  // already free
    }
    VELK_POISON(start, length);
    if (next != freeBlocks.end() && offset + length == next->first) {
        length += next->second;
        next = freeBlocks.erase(next);
    }
    if (next != freeBlocks.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            length += previous->second;
            freeBlocks.erase(previous);
        }
    }
    freeBlocks.emplace(offset, length);
    LowerTopOverFreeBlocks();
}

HeapMarker HeapMark() {
    marks.push_back(heapTop);
    return heapTop;
}

void HeapReleaseToMark(HeapMarker mark) {
    while (!marks.empty() && marks.back() >= mark) marks.pop_back();
    if (mark >= heapTop) return;
    VELK_POISON(arena + mark, heapTop - mark);
    heapTop = mark;
    // Free blocks above the mark vanish with it; one that straddles it is cut there.
    for (auto it = freeBlocks.lower_bound(mark); it != freeBlocks.end();) it = freeBlocks.erase(it);
    if (!freeBlocks.empty()) {
        auto last = std::prev(freeBlocks.end());
        if (last->first + last->second > mark) last->second = mark - last->first;
    }
    LowerTopOverFreeBlocks();
}

void HeapReleaseAll() {
    heapTop = 0;
    freeBlocks.clear();
    marks.clear();
    VELK_POISON(arena, HeapArenaSize);
}

std::int32_t HeapFreeBytes() {
    std::size_t total = HeapArenaSize - heapTop;
    for (const auto& [offset, size] : freeBlocks) total += size;
    return static_cast<std::int32_t>(total);
}

void HeapReset() {
    HeapReleaseAll();
    HeapError = nullptr;
}

}  // namespace platform
