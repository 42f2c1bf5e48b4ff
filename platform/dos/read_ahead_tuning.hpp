// Internal to the read-ahead: every figure it is tuned by, in one place, each with what it
// was measured against.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform::dos::tuning {

// Workers while listings cost CPU time (a warm cache): one per usable core besides the
// walk's own, all started at once. On a local disk a worker takes about four times as long
// to read a folder as the walk takes to go through it, and each worker added up to one per
// core made warm walks faster (measured up to 14).
inline constexpr unsigned MostCpuWorkers = 15;
// Workers started with the read-ahead; the others start as folders to read come up (on
// an empty drive, all of them at once cost 1.9 ms of a 9 ms run).
inline constexpr unsigned WorkersAtStart = 1;
// Workers once listings are seen to wait on the filesystem (a cold cache, a network
// filesystem): their waits overlap, so that many more are worth it. All start at once.
inline constexpr unsigned MostWaitingWorkers = 64;
// A listing for which its thread spent longer than this off its core, not counting the
// time it was ready and waited for a core (a busy machine), waited on the filesystem.
inline constexpr std::int64_t BlockedListingNanos = 200'000;
// A listing that waited this long waited on a remote disk or a slow filesystem, never on a
// local one's locks (those stalls stayed under 0.6 ms): a few of them grow the workers
// at once, before ListingsMeasuredBeforeGrowth were measured (on a filesystem that takes
// 0.5 ms a listing the workers grew some 20 ms into the walk, a tenth of it).
inline constexpr std::int64_t LongBlockedListingNanos = 1'000'000;
inline constexpr unsigned LongListingsToGrow = 3;
// Listings each worker measures first, and how often it measures one after that (each
// measurement costs four calls: the thread's scheduler account and its sleeps, before and
// after).
inline constexpr unsigned ListingsMeasuredFirst = 4;
inline constexpr unsigned MeasureEveryNthListing = 8;
// Listings measured before their waits may grow the workers: on a 100k tree of one file a
// folder (a walk bound by the kernel's locks), 3 of the first dozen sometimes waited over
// 0.2 ms and grew the workers to 64 on a loaded machine.
inline constexpr unsigned ListingsMeasuredBeforeGrowth = 24;

// The C library's heap gives each thread an arena of its own, up to 8 per core: with all
// the waiting workers that added about 160 KB each (20 MB for a walk of a 1M-file tree
// against 10 MB with a worker per core). As many arenas as the walk and its CPU workers
// use keep the warm walk as it was; the waiting workers share them.
inline constexpr int MostHeapArenas = static_cast<int>(MostCpuWorkers) + 1;

// Listings held ahead of the walk, whatever the tree, and descriptors held ahead: a quarter
// of what the process may open, at most this many. A slow filesystem wants the window
// wide: on one that takes 0.5 ms a listing, 512 folders ahead made the walk 1.7 times as
// slow as 1024.
inline constexpr std::size_t ListingBudgetBytes = 8u << 20;
inline constexpr int MostDescriptorsHeld = 1024;
// While listings cost CPU time a narrower window keeps the workers far enough ahead: with
// the whole one, a walk that fell behind its workers on a loaded machine held up to 17 MB
// at its peak on a 1M-file tree, against 14.6 MB with half the bytes. Half the descriptors
// paused the workers 22-42 times on the 100k tree once the walk took its folders without
// the lock, and the walk then waited for them (50.6 against 47.8 ms; peak 8.6 MB at 1M).
inline constexpr std::size_t ListingBudgetBytesWhileCpuBound = 4u << 20;
inline constexpr int MostDescriptorsHeldWhileCpuBound = 1024;
// Descriptors the rest of the process may open besides those held ahead: the walk's own,
// the terminal, a file being viewed or dumped.
inline constexpr int OtherDescriptors = 64;
// Paused workers go on only once this share of the budgets is free again, so that the walk
// does not wake one for every folder it finishes with.
inline constexpr int ResumeAtQuarters = 3;

// Folders the walk leaves before it hands them back (it hands back at every folder it goes
// into anyway): one turn under the lock for a run of leaves out of a deep tree.
inline constexpr std::size_t MostFoldersLeftUnreturned = 64;

// Levels of the walk the read-ahead serves, the start folder's the first: a walk that goes
// deeper reads each folder itself from there on, so that a tree of any depth holds no
// more descriptors than a shallow one (reading ahead down a chain that deep gains
// nothing: each folder holds the next).
inline constexpr unsigned MostLevels = 64;

// While the walk waits for a folder, how often it looks for a break.
inline constexpr auto BreakPoll = std::chrono::milliseconds(20);

// Descriptors and listings the walk gave up, handed to a worker to close and free once
// there are this many (closing takes the walk 2 microseconds a folder).
inline constexpr std::size_t GarbageBatch = 32;
// At most so many of those descriptors wait for a worker (all of them idle at the end of a
// tree): past that the walk closes its own.
inline constexpr std::size_t MostGarbageFds = 4 * GarbageBatch;

// Records each worker keeps from the pool for the subfolders of the folders it reads, so
// that it makes them ready without the lock (a folder with more has them made under it).
inline constexpr std::size_t SpareRecords = 64;

// Listings kept for reuse by the workers, and the largest kept.
inline constexpr std::size_t MostRecycled = 32;
inline constexpr std::size_t MostRecycledBytes = 16 * 1024;

// Entries of a folder read at once, by the walk or a worker: a larger folder is read in
// parts of this many as its enumeration goes on (the find order is the folder's own), so
// that a folder of any size costs bounded memory (a part of 4096 about 300 KB; the 1M
// benchmark tree holds one folder of 361k entries, 30 MB as one listing).
inline constexpr std::size_t ListingPartEntries = 4096;

}  // namespace platform::dos::tuning
