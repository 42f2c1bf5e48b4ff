// Internal to the read-ahead: what the walk and its workers share, all of it under one
// lock, held only for a few steps at a time. Each side hands over once per folder: a
// worker takes the first unread folder of the stack of work, reads it without the lock
// and puts back what it read (its subfolders take its place on the stack, in the
// listing's order, so that the stack stays in the walk's depth-first order); the walk,
// once per folder it goes into, takes that folder's listing and gives back, in one batch,
// what it is done with (for a worker to close and free).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/folder_listing.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_folder.hpp"
#include "platform/dos/read_ahead_reading.hpp"
#include "platform/dos/read_ahead_tuning.hpp"

namespace platform::dos {

// A subfolder's record, set up from its parent's listing.
void SetUpSubfolder(ReadAheadFolder& folder, const FolderListing& listing, const ListedEntry& entry,
                    ReadAheadFolder& child);
// The records of every subfolder of a folder just read, taken from spare, without the lock;
// false (and none taken) when spare holds too few.
bool PrepareSubfolders(ReadAheadFolder& folder, const FolderListing& listing,
                       std::vector<ReadAheadFolder*>& spare, std::vector<ReadAheadFolder*>& prepared);
// Prepared records not stacked go back to spare.
void UnprepareSubfolders(std::vector<ReadAheadFolder*>& spare, std::vector<ReadAheadFolder*>& prepared);

struct ReadAhead::Shared : std::enable_shared_from_this<ReadAhead::Shared> {
    ReadAheadPlan Plan;
    std::string RootHost;  // the start folder's host path; every other one is built from it
    ShortLock Lock;
    std::condition_variable_any WorkReady;   // workers wait for work or room
    std::condition_variable_any FolderRead;  // the walk waits for the folder it wants
    std::atomic<bool> Quit{false};           // read by a worker's reading between two entries

    // The folders: a tree from the start folder, and the stack of those not read yet, in
    // the walk's order (those being read stay in their place until their subfolders take
    // it), the first one on top.
    FolderPool Pool;
    ReadAheadFolder* Root = nullptr;
    ReadAheadFolder* Top = nullptr;
    std::size_t Unread = 0;              // folders on the stack that no thread reads yet
    ReadAheadFolder* Awaited = nullptr;  // the walk sleeps until this one is read

    // The budgets: bytes of listings and records held, descriptors held by records and by
    // the threads reading now.
    struct Budget {
        std::size_t Bytes = 0;
        int Fds = 0;
        int Readers = 0;  // workers in a reading (the walk's own readings use its own)
        int MostFds = 0;  // lowered when the process's descriptors ran out
        // Granted beyond the window while it is full of folders further on than the one
        // the walk has to read itself (see GrantOverdraft).
        bool Overdraft = false;
        bool Shed = false;  // they ran out on the walk itself: it goes on alone
    } Held;

    // The workers, and what sizes them.
    struct Crew {
        std::vector<std::thread> Threads;  // detached once stopped
        unsigned Live = 0;                 // started and not ended yet
        unsigned Idle = 0;                 // waiting for work
        unsigned Woken = 0;                // of those, told to go on and not running yet
        unsigned Most = 0;                 // at most, once listings wait on the filesystem
        unsigned WhileCpuBound = 0;        // at most before that, started as work comes up
        bool MayGrow = false;              // up to Most once listings wait on the filesystem
        unsigned Measured = 0;             // listings whose waits were measured
        unsigned Waited = 0;               // of those, listings that waited on the filesystem
        unsigned WaitedLong = 0;           // and those that waited past LongBlockedListingNanos
        bool ListingsWait = false;         // seen so: the window is the whole budget
    } Workers;
    std::condition_variable_any WorkerEnded;

    // Listings the walk has gone through, for the workers to fill again, and what the walk
    // gave up, for a worker to close and free: that costs the walk nothing, and memory goes
    // back to the heap of the thread that made it.
    std::vector<std::unique_ptr<FolderListing>> Recycled;
    Trash Garbage;

    // The tree and the stack (under the lock).
    ReadAheadFolder* NewFolder(ReadAheadFolder* parent);
    void Push(ReadAheadFolder& folder);
    void Unstack(ReadAheadFolder& folder);
    [[nodiscard]] ReadAheadFolder* FirstUnread() const;
    // Marks a record and all below it (from the walk's place on) as unwanted and gives
    // back what they hold; a record is freed once nothing holds it any more.
    void Drop(ReadAheadFolder& folder, Trash& trash);
    void Release(ReadAheadFolder& folder, Trash& trash);

    // A thread takes a folder for reading, and puts back what it read: the folder's
    // listing and subfolders (unless it was dropped meanwhile). A reading stopped halfway
    // (the read-ahead ends, no descriptor or no memory to be had) leaves it to the walk.
    // Finish gives the number of subfolders it put on the stack.
    // A worker makes the records of the subfolders ready before it takes the lock
    // (prepared, from records it took from the pool beforehand), so that the lock is held
    // only to link them in; without them, Finish makes them under the lock.
    void Claim(ReadAheadFolder& folder);
    std::size_t Finish(ReadAheadFolder& folder, FolderOutcome& outcome, Trash& trash,
                       std::vector<ReadAheadFolder*>* prepared = nullptr);
    std::size_t StackSubfolders(ReadAheadFolder& folder, std::vector<ReadAheadFolder*>* prepared);

    // The walk takes a folder's listing, if its reading gave one.
    void Take(ReadAheadFolder& folder, std::unique_ptr<FolderListing>& listing);
    // A listing no longer used: kept for a worker to fill again, or freed.
    void Recycle(std::unique_ptr<FolderListing> listing, Trash& trash);

    [[nodiscard]] int FdsInUse() const { return Held.Fds + Held.Readers; }
    // How far ahead the workers may read: the whole budgets once listings wait on the
    // filesystem (the farther ahead, the more of their waits overlap), less while they
    // cost CPU time (where a wider window only holds more memory).
    [[nodiscard]] std::size_t ByteLimit() const;
    [[nodiscard]] int FdLimit() const;
    // The walk has come to a folder no worker read, and the workers are paused: the window
    // is full of folders read further on (read while the folder that listed this one was
    // read), which the walk reaches only after this one's whole subtree, reading each of
    // its folders itself. A quarter more of each budget lets the workers read that
    // subtree ahead of it; the window is as before once the walk is back under the point
    // where paused workers go on.
    void GrantOverdraft();
    void EndOverdraftOnceBelow();

    [[nodiscard]] bool MayTakeWork() const;
    // Enough given up for a worker to close and free in one go.
    [[nodiscard]] bool GarbageDue() const {
        return Garbage.Fds.size() + Garbage.Listings.size() >= tuning::GarbageBatch;
    }
    // Paused workers go on only once a quarter of the budgets is free again, so that the
    // walk does not wake one for every folder it finishes with.
    [[nodiscard]] bool BelowResumePoint() const;
    [[nodiscard]] bool RoomToResume() const { return Unread > 0 && BelowResumePoint(); }
    // Idle workers to wake now: as many as there is work for, less those woken already
    // (each wake-up costs its waker a call into the kernel), counted as woken.
    unsigned WakesOwed(std::size_t newWork);
    // At most so many idle workers not woken yet, counted as woken.
    unsigned WakeIdle(std::size_t most);

    void Work();
    // The thread is made with the lock let go when lock is given (so that the workers
    // read on meanwhile).
    void StartWorker(ReadAheadGuard* lock = nullptr);
    // While the walk waits: every worker allowed at once, when listings are seen to wait on
    // the filesystem (a busy machine never makes them look so).
    void Grow(ReadAheadGuard& lock);
    // From the walk's thread: workers up to WhileCpuBound, as many as there are folders
    // waiting to be read.
    void StartWorkersForWork(ReadAheadGuard& lock);
    // Ends the workers that are not in a reading and leaves the others to end by themselves.
    void Stop();
    // The process's descriptors ran out on the walk's own reading or open: the workers stop
    // and every folder held ahead of at (nullptr: none) is given up.
    void ShedAhead(ReadAheadGuard& lock, ReadAheadFolder* at, Trash& trash);
};

}  // namespace platform::dos
