// The program's heap: one arena (384000 bytes unless VELK_HEAP sets another size) with
// allocate, release, mark and release to mark, release of the whole heap, the free count
// and the heap-error hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The heap the program starts with, as on DOS: the rest of memory stays free for the
// command interpreter.
inline constexpr std::size_t HeapArenaSize = 384000;
// The largest heap VELK_HEAP may set: 64 GiB on a 64-bit host, 1 GiB on a 32-bit one.
inline constexpr std::size_t MaxHeapSize = sizeof(void*) >= 8 ? std::size_t{64} << 30 : std::size_t{1} << 30;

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
std::int64_t HeapFreeBytes();

// The size of the heap in force.
std::size_t HeapSize();
// Gives the heap a new size (HeapArenaSize to MaxHeapSize) and empties it. A heap larger
// than the default is only reserved: memory is taken from the system as blocks are
// handed out. False, with the heap unchanged, when the reservation fails.
bool SetHeapSize(std::size_t size);

// Empties the heap, gives it its default size and removes the hook: the state at
// program start.
void HeapReset();

// VELK_HEAP's value read as bytes: digits with an optional K, M or G (either case;
// 1024, 1024 * 1024, 1024 * 1024 * 1024). Nothing when it is not such a number or is
// out of range; problem then says why.
std::optional<std::size_t> ParseHeapSetting(std::string_view setting, std::string* problem = nullptr);
// Applies the VELK_HEAP of the environment (an empty or missing one keeps the default);
// what is wrong with it, empty when nothing is.
std::string ApplyHeapSetting();

}  // namespace platform
