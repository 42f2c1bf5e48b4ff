// The program's heap: one arena, a top-of-heap pointer that grows upward, and a free
// list (ordered by address, neighbours merged) for blocks released below the top.
//
// The default arena is a static array, as the program always had. A larger one (VELK_HEAP)
// is reserved as address space that is neither readable nor counted against the
// system's memory, and made usable a step at a time as the top grows past it, so that a
// heap of gigabytes costs nothing until the list fills it. The pages of the step after
// the one in use are filled on a thread of their own meanwhile, so the thread that fills
// the list (the walk) does not wait for the system to find them.
#include "platform/console/heap.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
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
// A reserved arena is made usable in steps of this many bytes.
constexpr std::size_t CommitStep = std::size_t{1} << 20;

// Gives pages of a range their memory at once (the range is already readable and
// writable); only a saving: where the host lacks the call they come a fault at a time.
void FillPages(std::byte* start, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    // One call costs less than a fault a page (a list of 1M matches touches 21,000).
    madvise(start, length, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)length;
#endif
}

// Fills the pages of one range at a time on a thread of its own, started at the first
// request. The thread touches no byte of the range (the list may be written into it
// meanwhile) and lives to the end of the program; it holds its state itself, so it may
// still be waiting when the program ends.
class PageFiller {
public:
    // Asks for the range to be filled (a request not yet taken is replaced); returns at
    // once. Where no thread can be had, fills it here.
    void Fill(std::byte* start, std::size_t length) {
        if (!Started() && !Start()) {
            FillPages(start, length);
            return;
        }
        {
            std::lock_guard lock(state_->Lock);
            state_->Start = start;
            state_->Length = length;
        }
        state_->Ready.notify_one();
    }

    // Returns once no range is asked for or being filled: before its mapping goes.
    void Cancel() {
        if (!Started()) return;
        std::unique_lock lock(state_->Lock);
        state_->Length = 0;
        state_->Idle.wait(lock, [&] { return !state_->Busy; });
    }

private:
    struct State {
        std::mutex Lock;
        std::condition_variable Ready;
        std::condition_variable Idle;
        std::byte* Start = nullptr;  // the range asked for; Length 0: none
        std::size_t Length = 0;
        bool Busy = false;  // a range is being filled
    };

    [[nodiscard]] bool Started() const { return state_ != nullptr; }

    bool Start() {
        auto state = std::make_shared<State>();
        // No signal is ever delivered to the filler: it has none of the program's work.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        bool started = true;
        try {
            std::thread([state] { Serve(*state); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (started) state_ = std::move(state);
        return started;
    }

    static void Serve(State& state) {
        std::unique_lock lock(state.Lock);
        for (;;) {
            state.Ready.wait(lock, [&] { return state.Length != 0; });
            std::byte* const start = state.Start;
            const std::size_t length = std::exchange(state.Length, 0);
            state.Busy = true;
            lock.unlock();
            FillPages(start, length);
            lock.lock();
            state.Busy = false;
            state.Idle.notify_all();
        }
    }

    std::shared_ptr<State> state_;
};

PageFiller filler;  // owner: heap

// Address space reserved for a heap larger than the default, released with it.
class Reservation {
public:
    Reservation() = default;
    explicit Reservation(std::size_t size) {
        void* start = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (start == MAP_FAILED) return;
        start_ = static_cast<std::byte*>(start);
        size_ = size;
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    Reservation(Reservation&& other) noexcept { *this = std::move(other); }
    Reservation& operator=(Reservation&& other) noexcept {
        if (this != &other) {
            Unmap();
            start_ = std::exchange(other.start_, nullptr);
            size_ = std::exchange(other.size_, 0);
            usable_ = std::exchange(other.usable_, 0);
        }
        return *this;
    }
    ~Reservation() { Unmap(); }

    [[nodiscard]] std::byte* Start() const { return start_; }
    [[nodiscard]] bool Reserved() const { return start_ != nullptr; }
    // Makes the first `needed` bytes readable and writable, and (past the first step) one
    // step more, whose pages the filler gets ready while the step before it is used; false
    // when the system has no memory for the bytes needed.
    bool MakeUsable(std::size_t needed) {
        const std::size_t now = std::min(size_, (needed + CommitStep - 1) / CommitStep * CommitStep);
        // Only a list that has outgrown its first step is filled ahead: a short one costs
        // no more than before.
        const std::size_t wanted = needed <= CommitStep ? now : std::min(size_, now + CommitStep);
        if (wanted <= usable_) return true;
        std::size_t ahead = wanted;
        if (ahead > usable_ && mprotect(start_ + usable_, ahead - usable_, PROT_READ | PROT_WRITE) != 0) {
            // Room for what is needed now is enough.
            ahead = now;
            if (now > usable_ && mprotect(start_ + usable_, now - usable_, PROT_READ | PROT_WRITE) != 0)
                return false;
        }
        // Pages not asked of the filler before: those of the first step, or of a block
        // larger than a step.
        if (now > usable_) FillPages(start_ + usable_, now - usable_);
        const std::size_t fillFrom = std::max(now, usable_);
        if (ahead > fillFrom) filler.Fill(start_ + fillFrom, ahead - fillFrom);
        if (ahead > usable_) VELK_POISON(start_ + usable_, ahead - usable_);
        usable_ = std::max(usable_, ahead);
        return true;
    }
    [[nodiscard]] std::size_t Usable() const { return usable_; }

private:
    void Unmap() {
        if (start_ == nullptr) return;
        filler.Cancel();  // the filler may be in this mapping
        VELK_UNPOISON(start_, usable_);
        munmap(start_, size_);
        start_ = nullptr;
        size_ = 0;
        usable_ = 0;
    }
    std::byte* start_ = nullptr;
    std::size_t size_ = 0;
    std::size_t usable_ = 0;
};

alignas(16) std::byte defaultArena[HeapArenaSize];
Reservation reserved;  // owner: heap; empty while the default arena is in force
std::byte* arena = defaultArena;
std::size_t arenaSize = HeapArenaSize;

// Offset of the first byte above every block ever handed out since the last mark release.
std::size_t heapTop = 0;
// Free blocks below heapTop: offset -> size, and the total of their sizes.
std::map<std::size_t, std::size_t> freeBlocks;
std::size_t freeListBytes = 0;
// The marks in force, oldest first. A block handed out after a mark must lie above it,
// or releasing to the mark would not take it back: free blocks below the newest mark
// stay unused until that mark is released.
std::vector<std::size_t> marks;

// The bytes of the arena that may be written (all of the default arena).
std::size_t UsableBytes() { return reserved.Reserved() ? reserved.Usable() : arenaSize; }

std::size_t LowestUsableOffset() { return marks.empty() ? 0 : marks.back(); }

std::size_t Rounded(std::size_t size) {
    if (size == 0) size = 1;
    return (size + Granule - 1) / Granule * Granule;
}

void AddFree(std::size_t offset, std::size_t size) {
    freeBlocks.emplace(offset, size);
    freeListBytes += size;
}

std::map<std::size_t, std::size_t>::iterator RemoveFree(std::map<std::size_t, std::size_t>::iterator it) {
    freeListBytes -= it->second;
    return freeBlocks.erase(it);
}

void* TakeFromFreeList(std::size_t size) {
    for (auto it = freeBlocks.lower_bound(LowestUsableOffset()); it != freeBlocks.end(); ++it) {
        if (it->second < size) continue;
        const std::size_t offset = it->first;
        const std::size_t remaining = it->second - size;
        RemoveFree(it);
        if (remaining > 0) AddFree(offset + size, remaining);
        return arena + offset;
    }
    return nullptr;
}

void* TryAllocate(std::size_t size) {
    void* block = TakeFromFreeList(size);
    if (block == nullptr && arenaSize - heapTop >= size) {
        if (reserved.Reserved() && !reserved.MakeUsable(heapTop + size)) return nullptr;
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
                freeListBytes -= heapTop - floor;
                last->second = floor - last->first;
                heapTop = floor;
            }
            break;
        }
        heapTop = last->first;
        RemoveFree(last);
    }
}

void EmptyHeap() {
    heapTop = 0;
    freeBlocks.clear();
    freeListBytes = 0;
    marks.clear();
    VELK_POISON(arena, UsableBytes());
}

}  // namespace

void* HeapAllocate(std::size_t size) {
    const std::size_t wanted = Rounded(size);
    for (;;) {
        if (wanted <= arenaSize) {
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
        next = RemoveFree(next);
    }
    if (next != freeBlocks.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            length += previous->second;
            RemoveFree(previous);
        }
    }
    AddFree(offset, length);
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
    for (auto it = freeBlocks.lower_bound(mark); it != freeBlocks.end();) it = RemoveFree(it);
    if (!freeBlocks.empty()) {
        auto last = std::prev(freeBlocks.end());
        if (last->first + last->second > mark) {
            freeListBytes -= last->first + last->second - mark;
            last->second = mark - last->first;
        }
    }
    LowerTopOverFreeBlocks();
}

void HeapReleaseAll() { EmptyHeap(); }

std::int64_t HeapFreeBytes() { return static_cast<std::int64_t>(arenaSize - heapTop + freeListBytes); }

std::size_t HeapSize() { return arenaSize; }

bool SetHeapSize(std::size_t size) {
    if (size < HeapArenaSize || size > MaxHeapSize) return false;
    if (size == HeapArenaSize) {
        EmptyHeap();
        reserved = Reservation{};
        arena = defaultArena;
        arenaSize = HeapArenaSize;
        return true;
    }
    Reservation fresh(size);
    if (!fresh.Reserved()) return false;
    EmptyHeap();
    reserved = std::move(fresh);
    arena = reserved.Start();
    arenaSize = size;
    return true;
}

void HeapReset() {
    SetHeapSize(HeapArenaSize);
    HeapError = nullptr;
}

}  // namespace platform
