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
// Workers once listings are seen to wait on the filesystem (a cold cache, a network
// filesystem): their waits overlap, so that many more are worth it. All start at once.
inline constexpr unsigned MostWaitingWorkers = 64;
// A listing that spends longer than this blocked in the kernel (off the CPU and not
// waiting for one) waits on the filesystem. Time spent waiting for a CPU (a busy machine)
// never counts.
inline constexpr std::int64_t BlockedListingNanos = 200'000;
// Listings measured before their blocked time is trusted, and how often a worker measures
// one (each measurement costs two reads of the thread's scheduler statistics).
inline constexpr unsigned ListingsMeasuredFirst = 4;
inline constexpr unsigned MeasureEveryNthListing = 8;

// Listings held ahead of the walk, whatever the tree.
inline constexpr std::size_t ListingBudgetBytes = 8u << 20;
// Descriptors held ahead: a quarter of what the process may open, at most this many.
inline constexpr int MostDescriptorsHeld = 1024;
// Descriptors the rest of the process may open besides those held ahead: the walk's own,
// the terminal, a file being viewed or dumped.
inline constexpr int OtherDescriptors = 64;
// Paused workers go on only once this share of the budgets is free again, so that the walk
// does not wake one for every folder it finishes with.
inline constexpr int ResumeAtQuarters = 3;

// Steps the walk takes without the lock before it gives back what it is done with (when
// the lock is free then; past the most, it waits for it: the budgets see what the walk
// holds only once given back).
inline constexpr std::size_t DeferredSteps = 64;
inline constexpr std::size_t MostDeferredSteps = 1024;

// While the walk waits for a folder, how often it looks for a break.
inline constexpr auto BreakPoll = std::chrono::milliseconds(20);

// Listings kept for reuse by the workers, and the largest kept.
inline constexpr std::size_t MostRecycled = 32;
inline constexpr std::size_t MostRecycledBytes = 16 * 1024;

}  // namespace platform::dos::tuning
