// The read-ahead's shared state at work: the stack of folders to read, the records freed
// as the walk is done with them, the workers paused and resumed by the budgets, and their
// number grown when listings wait on the filesystem.
#include "platform/dos/read_ahead_shared.hpp"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <utility>

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/read_ahead_tuning.hpp"

namespace platform::dos {

void SetUpSubfolder(ReadAheadFolder& folder, const FolderListing& listing, const ListedEntry& entry,
                    ReadAheadFolder& child) {
    child.Parent = &folder;
    child.Holds = 1;  // wanted
    child.Depth = folder.Depth + 1;
    child.Name.assign(listing.NameOf(entry));
    child.Expected = entry.Facts.Identity;
}

bool PrepareSubfolders(ReadAheadFolder& folder, const FolderListing& listing,
                       std::vector<ReadAheadFolder*>& spare, std::vector<ReadAheadFolder*>& prepared) {
    const auto isSubfolder = [](const ListedEntry& entry) { return entry.Facts.Attributes == AttrDirectory; };
    const auto prepare = [&](const ListedEntry& entry) {
        if (!isSubfolder(entry)) return true;
        if (spare.empty()) return false;
        ReadAheadFolder* child = spare.back();
        spare.pop_back();
        SetUpSubfolder(folder, listing, entry, *child);
        prepared.push_back(child);
        return true;
    };
    bool all = true;
    if (listing.Prematched) {
        // Every subfolder is among the entries a search takes.
        for (std::uint32_t at : listing.Searched) all = all && prepare(listing.Entries[at]);
    } else {
        for (const ListedEntry& entry : listing.Entries) all = all && prepare(entry);
    }
    if (all) return true;
    UnprepareSubfolders(spare, prepared);
    return false;
}

void UnprepareSubfolders(std::vector<ReadAheadFolder*>& spare, std::vector<ReadAheadFolder*>& prepared) {
    for (ReadAheadFolder* child : prepared) {
        FolderPool::Clear(*child);
        spare.push_back(child);
    }
    prepared.clear();
}

ReadAheadFolder* ReadAhead::Shared::NewFolder(ReadAheadFolder* parent) {
    ReadAheadFolder* folder = Pool.Get();
    folder->Parent = parent;
    folder->Holds = 1;  // wanted
    if (parent != nullptr) {
        ++parent->Holds;
        folder->Depth = parent->Depth + 1;
    }
    return folder;
}

void ReadAhead::Shared::Push(ReadAheadFolder& folder) {
    folder.Stacked = true;
    folder.Above = nullptr;
    folder.Below = Top;
    if (Top != nullptr) Top->Above = &folder;
    Top = &folder;
    if (folder.Now == ReadAheadFolder::Stage::Pending) ++Unread;
}

void ReadAhead::Shared::Unstack(ReadAheadFolder& folder) {
    if (!folder.Stacked) return;
    (folder.Above != nullptr ? folder.Above->Below : Top) = folder.Below;
    if (folder.Below != nullptr) folder.Below->Above = folder.Above;
    folder.Stacked = false;
    folder.Above = folder.Below = nullptr;
    if (folder.Now == ReadAheadFolder::Stage::Pending) --Unread;
}

ReadAheadFolder* ReadAhead::Shared::FirstUnread() const {
    // Past the few being read, at most one for each thread.
    ReadAheadFolder* folder = Top;
    while (folder != nullptr && folder->Now != ReadAheadFolder::Stage::Pending) folder = folder->Below;
    return folder;
}

void ReadAhead::Shared::Recycle(std::unique_ptr<FolderListing> listing, Trash& trash) {
    if (!listing) return;
    if (Recycled.size() < tuning::MostRecycled && listing->Bytes() <= tuning::MostRecycledBytes && !Quit) {
        Recycled.push_back(std::move(listing));
    } else {
        trash.Listings.push_back(std::move(listing));
    }
}

void ReadAhead::Shared::Drop(ReadAheadFolder& folder, Trash& trash) {
    if (folder.Dropped) return;
    folder.Dropped = true;
    Unstack(folder);
    if (folder.Listing) {
        Held.Bytes -= folder.ListingBytes;
        folder.ListingBytes = 0;
        Recycle(std::move(folder.Listing), trash);
    }
    // The subfolders the walk has not passed yet (those before were dropped one by one).
    for (ReadAheadFolder* child = folder.NextChild; child != nullptr;) {
        ReadAheadFolder* next = child->NextSibling;  // before the child may be freed
        Drop(*child, trash);
        child = next;
    }
    folder.NextChild = nullptr;
    Release(folder, trash);
}

void ReadAhead::Shared::Release(ReadAheadFolder& folder, Trash& trash) {
    for (ReadAheadFolder* at = &folder; at != nullptr && --at->Holds == 0;) {
        ReadAheadFolder* parent = at->Parent;
        if (at->Fd.IsOpen()) {
            --Held.Fds;
            trash.Fds.push_back(std::move(at->Fd));
        }
        if (at->Listing) trash.Listings.push_back(std::move(at->Listing));
        Held.Bytes -= RecordBytes(*at) + at->ListingBytes;
        if (at == Root) Root = nullptr;
        Pool.Put(at);
        at = parent;
    }
}

void ReadAhead::Shared::Claim(ReadAheadFolder& folder) {
    if (folder.Stacked) --Unread;  // it stays in its place until its subfolders take it
    SetStage(folder, ReadAheadFolder::Stage::Reading);
    ++folder.Holds;  // while it is read
}

std::size_t ReadAhead::Shared::Finish(ReadAheadFolder& folder, FolderOutcome& outcome, Trash& trash,
                                      std::vector<ReadAheadFolder*>* prepared) {
    if (folder.Dropped || !outcome.Complete) {
        // Descriptors used up by the rest of the process: fewer held ahead from now on.
        if (LacksDescriptors(outcome)) Held.MostFds = std::min(Held.MostFds, (FdsInUse() - 1) / 2);
        // Left to the walk, which reads it if it still wants it; no worker tries again (a
        // lack of descriptors would only be met again).
        Unstack(folder);
        SetStage(folder, ReadAheadFolder::Stage::Pending);
        if (outcome.Fd.IsOpen()) trash.Fds.push_back(std::move(outcome.Fd));
        Recycle(std::move(outcome.Listing), trash);
        Release(folder, trash);
        return 0;
    }
    folder.OpenCode = outcome.OpenCode;
    folder.ReadCode = outcome.ReadCode;
    folder.Seen = outcome.Seen;
    if (outcome.Fd.IsOpen()) {
        if (folder.Fd.IsOpen()) {
            trash.Fds.push_back(std::move(outcome.Fd));  // the start folder has its own
        } else {
            folder.Fd = std::move(outcome.Fd);
            ++Held.Fds;
        }
    }
    std::size_t stacked = 0;
    if (outcome.Listing) {
        folder.Listing = std::move(outcome.Listing);
        folder.ListingBytes = folder.Listing->Bytes();
        Held.Bytes += folder.ListingBytes;
        if (folder.Depth + 1 < tuning::MostLevels) stacked = StackSubfolders(folder, prepared);
    }
    Unstack(folder);                                 // its subfolders are in its place now
    SetStage(folder, ReadAheadFolder::Stage::Read);  // after all the reading gave: the walk may take it
    Release(folder, trash);                          // the reading's hold
    return stacked;
}

std::size_t ReadAhead::Shared::StackSubfolders(ReadAheadFolder& folder,
                                               std::vector<ReadAheadFolder*>* prepared) {
    // In the listing's order, in the folder's own place on the stack: the stack stays in
    // the walk's order. A folder not on it (left to the walk, which reads it when it gets
    // there) has its subfolders go first.
    ReadAheadFolder* const above = folder.Stacked ? folder.Above : nullptr;
    ReadAheadFolder* const below = folder.Stacked ? &folder : Top;
    std::size_t stacked = 0;
    ReadAheadFolder* last = above;
    std::vector<ReadAheadFolder*> made;
    if (prepared == nullptr) {
        for (const ListedEntry& entry : folder.Listing->Entries) {
            if (entry.Facts.Attributes != AttrDirectory) continue;
            ReadAheadFolder* child = Pool.Get();
            SetUpSubfolder(folder, *folder.Listing, entry, *child);
            made.push_back(child);
        }
        prepared = &made;
    }
    folder.Holds += static_cast<int>(prepared->size());
    for (ReadAheadFolder* child : *prepared) {
        Held.Bytes += RecordBytes(*child);
        child->Stacked = true;
        child->Above = last;
        (last != nullptr ? last->Below : Top) = child;
        (stacked == 0 ? folder.FirstChild : last->NextSibling) = child;
        last = child;
        ++stacked;
    }
    prepared->clear();
    if (stacked > 0) {
        last->Below = below;
        if (below != nullptr) below->Above = last;
    }
    Unread += stacked;
    folder.NextChild = folder.FirstChild;
    return stacked;
}

void ReadAhead::Shared::Take(ReadAheadFolder& folder, std::unique_ptr<FolderListing>& listing) {
    folder.Taken = true;
    if (folder.ReadCode != DosOk || !folder.Listing) return;
    listing = std::move(folder.Listing);
    Held.Bytes -= folder.ListingBytes;
    folder.ListingBytes = 0;
}

namespace {

template <typename Amount>
Amount WithOverdraft(Amount window, bool overdraft) {
    return overdraft ? window + window / 4 : window;
}

}  // namespace

std::size_t ReadAhead::Shared::ByteLimit() const {
    const std::size_t window =
        Workers.ListingsWait ? tuning::ListingBudgetBytes : tuning::ListingBudgetBytesWhileCpuBound;
    return WithOverdraft(window, Held.Overdraft);
}

int ReadAhead::Shared::FdLimit() const {
    // Held.MostFds is a quarter of what the process may open: a quarter more still leaves
    // the walk and the rest of the process twice what the window holds.
    const int window = Workers.ListingsWait
                           ? Held.MostFds
                           : std::min(Held.MostFds, tuning::MostDescriptorsHeldWhileCpuBound);
    return WithOverdraft(window, Held.Overdraft);
}

void ReadAhead::Shared::GrantOverdraft() {
    if (Held.Overdraft || Held.Shed || MayTakeWork() || Unread == 0) return;
    Held.Overdraft = true;
}

void ReadAhead::Shared::EndOverdraftOnceBelow() {
    if (!Held.Overdraft) return;
    Held.Overdraft = false;  // the resume point of the window's own budgets
    Held.Overdraft = !BelowResumePoint();
}

bool ReadAhead::Shared::MayTakeWork() const {
    return Unread > 0 && Held.Bytes < ByteLimit() && FdsInUse() < FdLimit();
}

bool ReadAhead::Shared::BelowResumePoint() const {
    return Held.Bytes < ByteLimit() / 4 * tuning::ResumeAtQuarters &&
           FdsInUse() < FdLimit() / 4 * tuning::ResumeAtQuarters;
}

unsigned ReadAhead::Shared::WakesOwed(std::size_t newWork) {
    return newWork > 0 && MayTakeWork() ? WakeIdle(newWork) : 0;
}

unsigned ReadAhead::Shared::WakeIdle(std::size_t most) {
    if (Workers.Idle <= Workers.Woken) return 0;
    const auto wakes = static_cast<unsigned>(std::min<std::size_t>(Workers.Idle - Workers.Woken, most));
    Workers.Woken += wakes;
    return wakes;
}

void ReadAhead::Shared::Work() {
    pthread_setname_np(pthread_self(), WorkerName);  // to tell them in the host's thread list
    DirectoryReader reader;
    reader.SetPresentWhileReading(false);  // the terminal belongs to the walk's thread
    WaitClock clock;
    std::string host;
    Trash trash;
    std::vector<ReadAheadFolder*> spare;     // records from the pool, for subfolders to come
    std::vector<ReadAheadFolder*> taken;     // from the pool, to clear before they are spare
    std::vector<ReadAheadFolder*> prepared;  // those of the folder just read
    unsigned listingsRead = 0;
    // Wake-ups owed by the last folder put back, made once the lock is let go: a thread
    // woken while it is held would only stop again on it.
    unsigned owedWakes = 0;
    bool owedWalk = false;
    const auto wakeOwed = [&] {
        for (; owedWakes > 0; --owedWakes) WorkReady.notify_one();
        if (std::exchange(owedWalk, false)) FolderRead.notify_one();
    };
    ReadAheadGuard lock(Lock);
    while (!Quit) {
        if (!MayTakeWork()) {
            if (GarbageDue()) {
                // Woken for it, or no work to be had meanwhile: what the walk gave up is
                // closed and freed here, not on the walk's thread.
                std::swap(Garbage, trash);
                lock.unlock();
                wakeOwed();
                trash.Empty();
                lock.lock();
                continue;
            }
            wakeOwed();
            ++Workers.Idle;
            WorkReady.wait(lock);
            --Workers.Idle;
            if (Workers.Woken > 0) --Workers.Woken;
            // Woken for work: the next idle one is woken by this one, not by the walk.
            if (MayTakeWork()) owedWakes += WakesOwed(Unread - 1);
            continue;
        }
        ReadAheadFolder& folder = *FirstUnread();
        // Open until the parent is freed, which its record below keeps from happening.
        const int parentFd = folder.Parent != nullptr ? folder.Parent->Fd.Get() : folder.Fd.Get();
        Claim(folder);
        while (spare.size() + taken.size() < tuning::SpareRecords) taken.push_back(Pool.Take());
        ++Held.Readers;
        if (GarbageDue()) std::swap(Garbage, trash);
        std::unique_ptr<FolderListing> reuse;
        if (!Recycled.empty()) {
            reuse = std::move(Recycled.back());
            Recycled.pop_back();
        }
        // Some listings are measured, all of them first.
        const bool measure = Workers.MayGrow && (listingsRead < tuning::ListingsMeasuredFirst ||
                                                 listingsRead % tuning::MeasureEveryNthListing == 0);
        ++listingsRead;
        lock.unlock();
        wakeOwed();
        trash.Empty();
        for (ReadAheadFolder* record : taken) FolderPool::Clear(*record);
        spare.insert(spare.end(), taken.begin(), taken.end());
        taken.clear();
        BuildHostPath(folder, RootHost, host);  // its parents' names stay while it is read
        if (measure) clock.WaitedNanos();
        FolderOutcome outcome;
        try {
            outcome = ReadOneFolder(folder, parentFd, host, reader, Plan, &Quit, std::move(reuse));
        } catch (const std::bad_alloc&) {
            outcome = {};
            outcome.Complete = false;  // the walk reads it itself, with the heap's rules
        }
        const std::int64_t waitedNanos = measure ? clock.WaitedNanos() : 0;
        // Before its subfolders can be taken: a test may change them here.
        if (outcome.Complete && outcome.Listing) FolderListed(host);
        const bool ready = outcome.Complete && outcome.Listing && folder.Depth + 1 < tuning::MostLevels &&
                           PrepareSubfolders(folder, *outcome.Listing, spare, prepared);
        lock.lock();
        --Held.Readers;
        if (measure) {
            ++Workers.Measured;
            if (waitedNanos >= tuning::BlockedListingNanos) ++Workers.Waited;
            if (waitedNanos >= tuning::LongBlockedListingNanos) ++Workers.WaitedLong;
        }
        owedWalk = Awaited == &folder;
        const std::size_t stacked = Finish(folder, outcome, trash, ready ? &prepared : nullptr);
        owedWakes = WakesOwed(stacked > 0 ? stacked - 1 : 0);  // this worker takes one itself
        UnprepareSubfolders(spare, prepared);                  // those of a folder dropped meanwhile
    }
    for (ReadAheadFolder* record : spare) Pool.Put(record);
    --Workers.Live;
    WorkerEnded.notify_all();
    lock.unlock();
    wakeOwed();
    trash.Empty();
}

void ReadAhead::Shared::Grow(ReadAheadGuard& lock) {
    // A few listings that waited, a quarter of those measured once enough were: a cold
    // cache or a remote disk, not a one-off stall (the workers' first listings, all made
    // at once while their heaps and stacks are first touched, can stall together). A few
    // that waited long tell at once.
    const bool waiting = (Workers.Measured >= tuning::ListingsMeasuredBeforeGrowth && Workers.Waited >= 3 &&
                          Workers.Waited * 4 >= Workers.Measured) ||
                         Workers.WaitedLong >= tuning::LongListingsToGrow;
    if (!Workers.MayGrow || !waiting) return;
    Workers.MayGrow = false;
    Workers.ListingsWait = true;  // a window as wide as the budgets allow: paused workers go on
    Workers.Woken = Workers.Idle;
    WorkReady.notify_all();
    while (Workers.Threads.size() < Workers.Most && !Quit) {
        const std::size_t before = Workers.Threads.size();
        StartWorker(&lock);
        if (Workers.Threads.size() == before) break;  // no more threads to be had
    }
}

void ReadAhead::Shared::StartWorkersForWork(ReadAheadGuard& lock) {
    while (Workers.Threads.size() < Workers.WhileCpuBound && Workers.Threads.size() < Unread && !Quit &&
           !Held.Shed) {
        const std::size_t before = Workers.Threads.size();
        StartWorker(&lock);
        if (Workers.Threads.size() == before) {
            Workers.WhileCpuBound = static_cast<unsigned>(before);  // no more threads to be had
            break;
        }
    }
}

void ReadAhead::Shared::StartWorker(ReadAheadGuard* lock) {
    // Signals stay with the walk's thread: a break must interrupt its waits, not a worker's.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // Counted before it runs, so that it is never counted ended first. Only the walk's
    // thread starts and stops workers: nothing else changes the list meanwhile.
    ++Workers.Live;
    ReadAheadWorkerStarts();
    if (lock != nullptr) lock->unlock();
    std::thread worker;
    try {
        // Each worker holds the shared state: one still in a reading after the read-ahead
        // ended frees it, if it is the last.
        worker = std::thread([self = shared_from_this()]() mutable {
            self->Work();
            self.reset();  // the last one frees the shared state before it is counted ended
            ReadAheadWorkerEnded();
        });
    } catch (const std::system_error&) {
        // No more threads: the read-ahead goes on with those it has.
    }
    if (lock != nullptr) lock->lock();
    if (worker.joinable()) {
        Workers.Threads.push_back(std::move(worker));
    } else {
        --Workers.Live;
        ReadAheadWorkerEnded();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ReadAhead::Shared::Stop() {
    ReadAheadGuard lock(Lock);
    Quit = true;
    Workers.Woken = Workers.Idle;
    WorkReady.notify_all();
    // A worker in a reading may be held up in the kernel for good (a remote disk that no
    // longer answers): only the others are waited for, which end at once.
    WorkerEnded.wait(lock, [this] { return Workers.Live <= static_cast<unsigned>(Held.Readers); });
    for (std::thread& worker : Workers.Threads) worker.detach();
    Workers.Threads.clear();
    Trash garbage;
    std::swap(garbage, Garbage);
    std::vector<std::unique_ptr<FolderListing>> recycled;
    recycled.swap(Recycled);
    lock.unlock();
}

void ReadAhead::Shared::ShedAhead(ReadAheadGuard& lock, ReadAheadFolder* at, Trash& trash) {
    Held.Shed = true;
    lock.unlock();
    Stop();
    lock.lock();
    for (ReadAheadFolder* folder = at; folder != nullptr; folder = folder->Parent) {
        for (ReadAheadFolder* child = folder->NextChild; child != nullptr;) {
            ReadAheadFolder* next = child->NextSibling;
            Drop(*child, trash);
            child = next;
        }
        folder->NextChild = nullptr;
    }
    // The walk has a descriptor of its own for the start folder; this one served the
    // workers (unless one still reads relative to it).
    if (Root != nullptr && Root != at && Root->Fd.IsOpen() && Held.Readers == 0) {
        --Held.Fds;
        trash.Fds.push_back(std::move(Root->Fd));
    }
}

}  // namespace platform::dos
