// Internal to the read-ahead: what the walk and its workers share, under one lock: the
// tree of folders ahead of the walk, the budgets, and the workers themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos/folder_listing.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_folder.hpp"
#include "platform/dos/read_ahead_reading.hpp"
#include "platform/dos/short_lock.hpp"

namespace platform::dos {

using ReadAheadGuard = std::unique_lock<ShortLock>;

struct ReadAhead::Shared : std::enable_shared_from_this<ReadAhead::Shared> {
    ReadAheadPlan Plan;
    ShortLock Lock;
    // Descriptors of folders held, given up but not freed yet, or being read by the walk;
    // before the folders, whose descriptors count themselves out when closed.
    std::atomic<int> OpenFds{0};
    int WorkersReading = 0;  // each holds a descriptor of its own while it reads
    std::condition_variable_any WorkReady;
    std::condition_variable_any FolderRead;
    // What the walk did without the lock, applied when it next takes it, in order.
    struct Later {
        enum class Kind { Entered, Left, Skipped } What;
        ReadAheadFolder* Folder;
    };
    std::vector<Later> Deferred;
    std::pmr::unsynchronized_pool_resource PendingNodes;
    PendingFolders Pending{&PendingNodes};
    std::unique_ptr<ReadAheadFolder> Root;
    std::vector<std::unique_ptr<ReadAheadFolder>> Graveyard;  // dropped while being read
    // Memory the walk is done with goes back to the workers, which made it: freed (or
    // reused) there, it costs the walk nothing and keeps each thread's heap its own.
    std::vector<std::unique_ptr<ReadAheadFolder>> Discarded;
    std::vector<std::unique_ptr<FolderListing>> Recycled;
    std::vector<std::unique_ptr<FolderListing>> Returned;  // the walk's, handed over at its next turn
    std::size_t HeldBytes = 0;
    std::atomic<bool> Quit{false};
    std::vector<std::thread> Workers;  // detached once stopped
    unsigned LiveWorkers = 0;          // started and not ended yet
    std::condition_variable_any WorkerEnded;
    unsigned Limit = 0;      // 0: no workers
    unsigned FastLimit = 0;  // while listings are quick: a few, within the cores less the walk's own
    bool Automatic = true;
    std::int64_t AverageListingNanos = 0;
    std::size_t IdleWorkers = 0;
    int DescriptorBudget = 0;  // folders held open ahead at most
    bool Shed = false;         // the descriptors ran out: the walk goes on alone

    // Adds a folder to the pending ones; hint: where it belongs, if known (end() if not).
    PendingFolders::iterator Pend(ReadAheadFolder& folder, PendingFolders::iterator hint);
    void Unpend(ReadAheadFolder& folder);

    // Takes a pending folder for reading; the parent's descriptor is no longer needed for it.
    void Claim(ReadAheadFolder& folder);

    // Takes the outcome of a reading, unless another reading of the folder came first (the
    // walk reads a folder itself when the worker that has it is late) or it is unwanted.
    void Finish(ReadAheadFolder& folder, FolderOutcome outcome, std::int64_t nanos);

    // Wakes as many idle workers as there is new work for (never all for one folder).
    void OfferWork(std::size_t folders);

    // Wake-ups decided under the lock are made once it is released: a thread woken while
    // the lock is still held would only stop again on the lock.
    std::size_t OwedWorkerWakes = 0;
    bool OwedWalkWake = false;
    void Unlock(ReadAheadGuard& lock);
    // Before a wait with the lock held: what is owed is made now.
    void WakeNow();

    void AddChildren(ReadAheadFolder& folder, std::vector<std::unique_ptr<ReadAheadFolder>> children);

    // Marks a subtree as unwanted and gives back what it holds; true when a part of it is
    // being read right now (it must then stay until that reading is done).
    bool Release(ReadAheadFolder& folder);

    void Drop(std::unique_ptr<ReadAheadFolder>& slot);

    static bool BeingRead(const ReadAheadFolder& folder);

    void SweepGraveyard();

    // Hands the folder's listing (or its failure to read) to the walk.
    void Take(ReadAheadFolder& folder, std::unique_ptr<FolderListing>& listing);

    std::unique_ptr<ReadAheadFolder>& SlotOf(ReadAheadFolder& folder);

    void ApplyDeferred();

    // What was given up holds descriptors and memory until a worker frees it: with every
    // worker paused, one is woken for it.
    void FreeDiscardedSoon();

    [[nodiscard]] int FdsInUse() const { return OpenFds.load(std::memory_order_relaxed) + WorkersReading; }
    [[nodiscard]] bool MayTakeWork() const;
    // Paused workers go on only once a quarter of the budget is free again, so that the
    // walk does not wake one for every folder it finishes with.
    [[nodiscard]] bool RoomToResume() const;
    void ResumeIfRoom(bool wasFull);

    void Work();

    // More workers while the walk waits: as many as cores on a fast disk, many more when
    // each listing is a long wait.
    void Grow();

    void StartWorker();

    // A worker is reading the folder: one that is late (a large folder, or no core free for
    // it) is not waited for longer than a quick folder takes (the walk then reads it too).
    // Watched without the lock rather than slept on: a wake-up costs more than most
    // readings take. True when a worker was reading it (done meanwhile or not).
    static bool WatchWhileRead(const ReadAheadFolder& folder);

    // Gives back what the walk did without the lock, unless a worker holds the lock now.
    void TryApplyDeferred();

    // Waits until the folder is read, reading it now when no worker has taken it yet
    // (parentFd: the walk's own descriptor of the folder's parent, or of the root itself;
    // watched: a worker's reading of it was watched already).
    void AwaitRead(ReadAheadGuard& lock, ReadAheadFolder& folder, int parentFd, DirectoryReader& reader,
                   bool watched);

    // The process's descriptors ran out on the walk's own reading or open: the workers stop
    // and every folder held ahead of at (the folder being read, or the walk's deepest
    // folder read ahead; nullptr: none) is given up (the walk opens those itself when it
    // gets there), so that the read-ahead no longer stands in its way.
    void ShedAhead(ReadAheadGuard& lock, ReadAheadFolder* at);

    // Ends the workers that are not in a reading and leaves the others to end by themselves.
    void Stop();
};

}  // namespace platform::dos
