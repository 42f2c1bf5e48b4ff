// The program's heap: one arena of 384000 bytes with allocate, release, mark and release
// to mark, release of the whole heap, the free count and the heap-error hook.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t HeapArenaSize = 384000;

// The hook called with the size of a request that cannot be met. Its answer:
// 0 ends the program with fault 203, 1 makes the request yield nil, 2 retries.
using HeapErrorFunction = int (*)(std::uint16_t size);
extern HeapErrorFunction HeapError;  // owner: heap

// A block of at least size bytes, aligned for any record, or nil (hook answer 1).
void* HeapAllocate(std::size_t size);
// Gives back a block; size must be the size it was allocated with.
void HeapRelease(void* block, std::size_t size);

// Mark and release to mark: everything allocated after the mark goes at once.
using HeapMarker = std::size_t;
HeapMarker HeapMark();
void HeapReleaseToMark(HeapMarker mark);

// Releases every block of the heap at once.
void HeapReleaseAll();

// The total of all free heap bytes.
std::int32_t HeapFreeBytes();

// Empties the arena and removes the hook: the state at program start.
void HeapReset();

}  // namespace platform
