// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/heap.hpp"
namespace platform {
HeapErrorFunction HeapError = nullptr;
void* HeapAllocate(std::size_t) { return nullptr; }
void HeapRelease(void*, std::size_t) {}
HeapMarker HeapMark() { return 0; }
void HeapReleaseToMark(HeapMarker) {}
void HeapReleaseAll() {}
std::int32_t HeapFreeBytes() { return 0; }
void HeapReset() {}
}
