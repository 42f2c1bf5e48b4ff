// The read-ahead's shared state at work: folders claimed in the walk's order and read by
// the workers (or by the walk, when it gets there first), the tree pruned as the walk leaves
// it, and the workers paused and resumed by the memory and descriptor budgets.
#include "platform/dos/read_ahead_shared.hpp"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <utility>

#include "platform/console/console_library.hpp"
#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/read_ahead_tuning.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform::dos {
namespace {

std::int64_t NowNanos() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// What the calling thread has used so far: CPU time, and how often it gave up its core of
// its own accord (to wait for something) rather than being made to (for another thread).
struct ThreadUsage {
    std::int64_t CpuNanos = 0;
    long VoluntarySwitches = 0;
};
ThreadUsage UsageNow() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto nanos = [](const timeval& t) {
        return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_usec * 1000;
    };
    return {nanos(usage.ru_utime) + nanos(usage.ru_stime), usage.ru_nvcsw};
}

// A listing waited on the filesystem when its thread gave up its core for it and spent
// long off it: waiting for a core on a busy machine is an involuntary switch, and does not
// count.
bool WaitedOnFilesystem(const ThreadUsage& before, const ThreadUsage& after, std::int64_t wallNanos) {
    return after.VoluntarySwitches > before.VoluntarySwitches &&
           wallNanos - (after.CpuNanos - before.CpuNanos) >= tuning::BlockedListingNanos;
}

}  // namespace

PendingFolders::iterator ReadAhead::Shared::Pend(ReadAheadFolder& folder, PendingFolders::iterator hint) {
    if (folder.InPending) return folder.PendingAt;
    folder.PendingAt = hint == Pending.end() ? Pending.insert(&folder).first : Pending.insert(hint, &folder);
    folder.InPending = true;
    return folder.PendingAt;
}

void ReadAhead::Shared::Unpend(ReadAheadFolder& folder) {
    if (!folder.InPending) return;
    Pending.erase(folder.PendingAt);
    folder.InPending = false;
}

void ReadAhead::Shared::Claim(ReadAheadFolder& folder) {
    Unpend(folder);
    folder.Now.store(ReadAheadFolder::Stage::Reading);
    folder.ReadingSince = NowNanos();
    BeginReading(folder);
}

void ReadAhead::Shared::BeginReading(ReadAheadFolder& folder) {
    ++folder.Readers;
    if (folder.Parent != nullptr) ++folder.Parent->ReadersBelow;
}

void ReadAhead::Shared::EndReading(ReadAheadFolder& folder) {
    --folder.Readers;
    if (folder.Parent != nullptr) --folder.Parent->ReadersBelow;
}

void ReadAhead::Shared::NoteListing(bool waited) {
    ++ListingsMeasured;
    if (waited) ++ListingsThatWaited;
}

void ReadAhead::Shared::Finish(ReadAheadFolder& folder, FolderOutcome outcome) {
    EndReading(folder);
    if (folder.Now.load() == ReadAheadFolder::Stage::Read || folder.Dropped) {
        folder.Now.store(ReadAheadFolder::Stage::Read, std::memory_order_release);
        SweepGraveyard();
        return;
    }
    if (!outcome.Complete) {
        // Descriptors used up by the rest of the process: fewer held ahead from now on.
        if (LacksDescriptors(outcome)) DescriptorBudget = std::min(DescriptorBudget, (FdsInUse() - 1) / 2);
        // Left to the walk, which reads it if it still wants it; no worker tries again (a
        // lack of descriptors would only be met again).
        folder.Now.store(ReadAheadFolder::Stage::Pending);
        if (WalkWaiting) OwedWalkWake = true;
        return;
    }
    Unpend(folder);  // put back by a reading that stopped halfway
    folder.OpenCode = outcome.OpenCode;
    folder.ReadCode = outcome.ReadCode;
    folder.Seen = outcome.Seen;
    if (!folder.Fd.IsOpen()) folder.Fd.Hold(std::move(outcome.Fd), OpenFds);  // the start folder has one
    if (outcome.Listing) {
        // Before its subfolders can be taken: a test may change them here.
        FolderListed(folder.Host);
        folder.Listing = std::move(outcome.Listing);
        AddChildren(folder, std::move(outcome.Children));
        folder.ListingCharge = folder.Listing->Bytes();
        HeldBytes += folder.ListingCharge;
    }
    folder.Now.store(ReadAheadFolder::Stage::Read, std::memory_order_release);
    SweepGraveyard();
    if (WalkWaiting) OwedWalkWake = true;
}

void ReadAhead::Shared::OfferWork(std::size_t folders) {
    OwedWorkerWakes = std::min(IdleWorkers, OwedWorkerWakes + folders);
}

void ReadAhead::Shared::Unlock(ReadAheadGuard& lock) {
    const std::size_t workers = std::exchange(OwedWorkerWakes, 0);
    const bool walk = std::exchange(OwedWalkWake, false);
    lock.unlock();
    for (std::size_t i = 0; i < workers; ++i) WorkReady.notify_one();
    if (walk) FolderRead.notify_all();
}

void ReadAhead::Shared::WakeNow() {
    for (; OwedWorkerWakes > 0; --OwedWorkerWakes) WorkReady.notify_one();
    if (std::exchange(OwedWalkWake, false)) FolderRead.notify_all();
}

void ReadAhead::Shared::AddChildren(ReadAheadFolder& folder,
                                    std::vector<std::unique_ptr<ReadAheadFolder>> children) {
    // Siblings follow each other in the walk's order: each goes in right after the one
    // before it, without a search.
    PendingFolders::iterator after = Pending.end();
    for (const std::unique_ptr<ReadAheadFolder>& child : children) {
        HeldBytes += NodeCharge(*child);
        after = std::next(Pend(*child, after));
    }
    folder.Children = std::move(children);
    if (MayTakeWork()) OfferWork(folder.Children.size());
}

bool ReadAhead::Shared::Release(ReadAheadFolder& folder) {
    bool reading = folder.Readers > 0 || folder.ReadersBelow > 0;
    if (folder.Now == ReadAheadFolder::Stage::Pending) Unpend(folder);
    folder.Dropped = true;
    HeldBytes -= NodeCharge(folder) + folder.ListingCharge;
    folder.ListingCharge = 0;
    // The descriptor is closed when the folder is freed (by a worker, if there is one):
    // a folder read below it may still be opening its subfolder relative to it.
    for (std::unique_ptr<ReadAheadFolder>& child : folder.Children) {
        if (child && Release(*child)) reading = true;
    }
    return reading;
}

void ReadAhead::Shared::Drop(std::unique_ptr<ReadAheadFolder>& slot) {
    if (!slot) return;
    if (Release(*slot)) {
        Graveyard.push_back(std::move(slot));
    } else if (!Workers.empty()) {
        Discarded.push_back(std::move(slot));
    }
    slot.reset();
}

bool ReadAhead::Shared::BeingRead(const ReadAheadFolder& folder) {
    if (folder.Readers > 0 || folder.ReadersBelow > 0) return true;
    return std::any_of(
        folder.Children.begin(), folder.Children.end(),
        [](const std::unique_ptr<ReadAheadFolder>& child) { return child && BeingRead(*child); });
}

void ReadAhead::Shared::SweepGraveyard() {
    if (Graveyard.empty()) return;
    for (std::unique_ptr<ReadAheadFolder>& folder : Graveyard) {
        if (!BeingRead(*folder)) Discarded.push_back(std::move(folder));
    }
    std::erase_if(Graveyard, [](const std::unique_ptr<ReadAheadFolder>& folder) { return !folder; });
}

void ReadAhead::Shared::Take(ReadAheadFolder& folder, std::unique_ptr<FolderListing>& listing) {
    folder.Taken = true;
    if (folder.ReadCode != DosOk || !folder.Listing) return;
    const bool wasFull = !MayTakeWork();
    listing = std::move(folder.Listing);
    HeldBytes -= folder.ListingCharge;
    folder.ListingCharge = 0;
    ResumeIfRoom(wasFull);
}

std::unique_ptr<ReadAheadFolder>& ReadAhead::Shared::SlotOf(ReadAheadFolder& folder) {
    return folder.Parent == nullptr ? Root : folder.Parent->Children[folder.IndexInParent];
}

void ReadAhead::Shared::ApplyDeferred() {
    for (std::unique_ptr<FolderListing>& listing : Returned) {
        if (listing->Bytes() <= tuning::MostRecycledBytes) Recycled.push_back(std::move(listing));
    }
    Returned.clear();  // the big ones are freed here
    if (Deferred.empty()) return;
    const bool wasFull = !MayTakeWork();
    for (const Later& step : Deferred) {
        ReadAheadFolder& folder = *step.Folder;
        if (step.What == Later::Kind::Entered) {
            folder.Entered = true;
            folder.Taken = true;
            HeldBytes -= folder.ListingCharge;
            folder.ListingCharge = 0;
        } else {
            Drop(SlotOf(folder));
        }
    }
    Deferred.clear();
    ResumeIfRoom(wasFull);
    FreeDiscardedSoon();
}

void ReadAhead::Shared::FreeDiscardedSoon() {
    if (!Discarded.empty() && OwedWorkerWakes == 0 && IdleWorkers == Workers.size() && IdleWorkers > 0)
        OwedWorkerWakes = 1;
}

std::size_t ReadAhead::Shared::ListingLimit() const {
    return ListingsWait ? tuning::ListingBudgetBytes : tuning::ListingBudgetBytesWhileCpuBound;
}

int ReadAhead::Shared::DescriptorLimit() const {
    return ListingsWait ? DescriptorBudget
                        : std::min(DescriptorBudget, tuning::MostDescriptorsHeldWhileCpuBound);
}

bool ReadAhead::Shared::MayTakeWork() const {
    return !Pending.empty() && HeldBytes < ListingLimit() && FdsInUse() < DescriptorLimit();
}

bool ReadAhead::Shared::RoomToResume() const {
    return !Pending.empty() && HeldBytes < ListingLimit() / 4 * tuning::ResumeAtQuarters &&
           FdsInUse() < DescriptorLimit() / 4 * tuning::ResumeAtQuarters;
}

void ReadAhead::Shared::ResumeIfRoom(bool wasFull) {
    if (wasFull && RoomToResume()) OfferWork(IdleWorkers);
}

void ReadAhead::Shared::Work() {
    pthread_setname_np(pthread_self(), WorkerName);  // to tell them in the host's thread list
    DirectoryReader reader;
    reader.SetPresentWhileReading(false);  // the terminal belongs to the walk's thread
    unsigned listingsRead = 0;
    ReadAheadGuard lock(Lock);
    while (!Quit) {
        if (!Discarded.empty() || Recycled.size() > tuning::MostRecycled) {
            std::vector<std::unique_ptr<ReadAheadFolder>> folders;
            folders.swap(Discarded);
            std::vector<std::unique_ptr<FolderListing>> listings;
            while (Recycled.size() > tuning::MostRecycled) {
                listings.push_back(std::move(Recycled.back()));
                Recycled.pop_back();
            }
            Unlock(lock);
            folders.clear();
            listings.clear();
            lock.lock();
            ResumeIfRoom(true);  // the descriptors closed may be what paused the others
            continue;
        }
        if (!MayTakeWork()) {
            WakeNow();
            ++IdleWorkers;
            WorkReady.wait(lock);
            --IdleWorkers;
            continue;
        }
        ReadAheadFolder& folder = **Pending.begin();
        // Open until the parent is freed, which waits for the folders being read below it.
        const int parent = folder.Parent != nullptr ? folder.Parent->Fd.Get() : folder.Fd.Get();
        Claim(folder);
        ++WorkersReading;
        std::unique_ptr<FolderListing> reuse;
        if (!Recycled.empty()) {
            reuse = std::move(Recycled.back());
            Recycled.pop_back();
        }
        // Some listings are measured, all of them first (two calls each); GrowWhenWaiting is
        // read under the lock, which Grow holds when it clears it.
        const bool measure = GrowWhenWaiting && (listingsRead < tuning::ListingsMeasuredFirst ||
                                                 listingsRead % tuning::MeasureEveryNthListing == 0);
        ++listingsRead;
        Unlock(lock);
        const ThreadUsage before = measure ? UsageNow() : ThreadUsage{};
        const std::int64_t start = measure ? NowNanos() : 0;
        FolderOutcome outcome;
        try {
            outcome = ReadOneFolder(folder, parent, reader, Plan, &Quit, std::move(reuse));
        } catch (const std::bad_alloc&) {
            outcome = {};
            outcome.Complete = false;  // the walk reads it itself, with the heap's rules
        }
        const bool waited = measure && WaitedOnFilesystem(before, UsageNow(), NowNanos() - start);
        lock.lock();
        if (measure) NoteListing(waited);
        Finish(folder, std::move(outcome));
        --WorkersReading;
    }
    --LiveWorkers;
    WorkerEnded.notify_all();
}

void ReadAhead::Shared::Grow() {
    // A few listings that waited, a quarter of those measured: a cold cache or a remote
    // disk, not a one-off stall.
    const bool waiting = ListingsThatWaited >= 3 && ListingsThatWaited * 4 >= ListingsMeasured;
    if (!GrowWhenWaiting || !waiting) return;
    while (Workers.size() < Limit && !Quit) {
        const std::size_t before = Workers.size();
        StartWorker();
        if (Workers.size() == before) break;  // no more threads to be had
    }
    GrowWhenWaiting = false;
    ListingsWait = true;  // a window as wide as the budgets allow: paused workers go on
    OfferWork(IdleWorkers);
}

void ReadAhead::Shared::StartWorker() {
    // Signals stay with the walk's thread: a break must interrupt its waits, not a worker's.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        // Each worker holds the shared state: one still in a reading after the read-ahead
        // ended frees it, if it is the last.
        ++LiveWorkers;
        ReadAheadWorkerStarts();
        Workers.emplace_back([self = shared_from_this()]() mutable {
            self->Work();
            self.reset();  // the last one frees the shared state before it is counted ended
            ReadAheadWorkerEnded();
        });
    } catch (const std::system_error&) {
        --LiveWorkers;
        ReadAheadWorkerEnded();
        // No more threads: the read-ahead goes on with those it has.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ReadAhead::Shared::TryApplyDeferred() {
    ReadAheadGuard lock(Lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    ApplyDeferred();
    Unlock(lock);
}

void ReadAhead::Shared::AwaitRead(ReadAheadGuard& lock, ReadAheadFolder& folder, int parentFd,
                                  DirectoryReader& reader) {
    while (folder.Now != ReadAheadFolder::Stage::Read) {
        Grow();
        if (folder.Now == ReadAheadFolder::Stage::Pending) {
            Claim(folder);
            Unlock(lock);
            FolderOutcome outcome = ReadOneFolder(folder, parentFd, reader, Plan, nullptr);
            lock.lock();
            if (!Shed && LacksDescriptors(outcome)) {
                ShedAhead(lock, &folder);
                Unlock(lock);
                outcome = ReadOneFolder(folder, parentFd, reader, Plan, nullptr);
                lock.lock();
            }
            Finish(folder, std::move(outcome));
            continue;
        }
        // A worker has it: asleep until it is done (a break is looked for meanwhile). While
        // listings cost CPU time, a reading that is late is one whose worker waits for a
        // core (a busy machine, or a large folder): the walk then reads the folder itself
        // rather than wait for the worker's turn. Never where listings wait on the
        // filesystem: a folder is not read twice there.
        const std::int64_t late = folder.ReadingSince + tuning::LateReadingNanos - NowNanos();
        const bool cpuBound = !ListingsWait && ListingsMeasured >= tuning::ListingsMeasuredBeforeJudged;
        if (cpuBound && late <= 0) {
            BeginReading(folder);
            Unlock(lock);
            FolderOutcome outcome = ReadOneFolder(folder, parentFd, reader, Plan, nullptr);
            lock.lock();
            Finish(folder, std::move(outcome));
            continue;
        }
        WalkWaiting = true;
        WakeNow();
        if (ListingsWait) {
            FolderRead.wait_for(lock, tuning::BreakPoll);
        } else {
            FolderRead.wait_for(lock, std::chrono::nanoseconds(late));
        }
        WalkWaiting = false;
        if (BreakPending()) {
            Unlock(lock);
            CheckBreak();  // ends the program as the break does
            lock.lock();
        }
    }
}

void ReadAhead::Shared::Stop() {
    ReadAheadGuard lock(Lock);
    Quit = true;
    lock.unlock();
    WorkReady.notify_all();
    lock.lock();
    // A worker in a reading may be held up in the kernel for good (a remote disk that no
    // longer answers): only the others are waited for, which end at once.
    WorkerEnded.wait(lock, [this] { return LiveWorkers <= static_cast<unsigned>(WorkersReading); });
    for (std::thread& worker : Workers) worker.detach();
    Workers.clear();
}

void ReadAhead::Shared::ShedAhead(ReadAheadGuard& lock, ReadAheadFolder* at) {
    Shed = true;
    Unlock(lock);
    Stop();
    lock.lock();
    // With no worker left, what is dropped and not being read is freed at once.
    for (ReadAheadFolder* folder = at; folder != nullptr; folder = folder->Parent) {
        for (std::size_t later = folder->NextChild; later < folder->Children.size(); ++later)
            Drop(folder->Children[later]);
    }
    SweepGraveyard();
    Discarded.clear();
    // The walk has a descriptor of its own for the start folder; this one served the workers.
    if (Root && Root.get() != at) Root->Fd.Reset();
}

}  // namespace platform::dos
