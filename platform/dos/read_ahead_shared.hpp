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
    unsigned Limit = 0;            // 0: no workers
    bool GrowWhenWaiting = false;  // up to Limit once listings wait on the filesystem
    // Listings measured by the workers, and those of them that waited on the filesystem.
    unsigned ListingsMeasured = 0;
    unsigned ListingsThatWaited = 0;
    bool WalkWaiting = false;   // the walk sleeps until a folder is read
    bool ListingsWait = false;  // listings were seen to wait on the filesystem
    std::size_t IdleWorkers = 0;
    int DescriptorBudget = 0;  // folders held open ahead at most
    bool Shed = false;         // the descriptors ran out: the walk goes on alone

    // Adds a folder to the pending ones; hint: where it belongs, if known (end() if not).
    PendingFolders::iterator Pend(ReadAheadFolder& folder, PendingFolders::iterator hint);
    void Unpend(ReadAheadFolder& folder);

    // Takes a pending folder for reading; the parent's descriptor is no longer needed for it.
    void Claim(ReadAheadFolder& folder);
    // A thread begins or ends reading the folder (under the lock).
    static void BeginReading(ReadAheadFolder& folder);
    static void EndReading(ReadAheadFolder& folder);

    // Takes the outcome of a reading, unless the folder is no longer wanted. A worker's
    // reading stopped halfway (the read-ahead ended) or for want of descriptors leaves the
    // folder to the walk, which reads it itself when it gets there.
    void Finish(ReadAheadFolder& folder, FolderOutcome outcome);
    // A worker measured one of its listings: whether it waited on the filesystem.
    void NoteListing(bool waited);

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
    // How far ahead the workers may read: the whole budgets once listings wait on the
    // filesystem (the farther ahead, the more of their waits overlap), less while they
    // cost CPU time (where a wider window only holds more memory).
    [[nodiscard]] std::size_t ListingLimit() const;
    [[nodiscard]] int DescriptorLimit() const;
    [[nodiscard]] bool MayTakeWork() const;
    // Paused workers go on only once a quarter of the budget is free again, so that the
    // walk does not wake one for every folder it finishes with.
    [[nodiscard]] bool RoomToResume() const;
    void ResumeIfRoom(bool wasFull);

    void Work();

    // While the walk waits: all the workers allowed at once, when listings are seen to wait
    // on the filesystem (a busy machine never makes them look so).
    void Grow();

    void StartWorker();

    // Gives back what the walk did without the lock, unless a worker holds the lock now.
    void TryApplyDeferred();

    // Waits until the folder is read, reading it now when no worker has it (parentFd: the
    // walk's own descriptor of the folder's parent, or of the root itself). A folder a worker
    // is reading is waited for, asleep: never read twice.
    void AwaitRead(ReadAheadGuard& lock, ReadAheadFolder& folder, int parentFd, DirectoryReader& reader);

    // The process's descriptors ran out on the walk's own reading or open: the workers stop
    // and every folder held ahead of at (the folder being read, or the walk's deepest
    // folder read ahead; nullptr: none) is given up (the walk opens those itself when it
    // gets there), so that the read-ahead no longer stands in its way.
    void ShedAhead(ReadAheadGuard& lock, ReadAheadFolder* at);

    // Ends the workers that are not in a reading and leaves the others to end by themselves.
    void Stop();
};

}  // namespace platform::dos
