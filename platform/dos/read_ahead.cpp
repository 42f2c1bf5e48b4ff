// The read-ahead of a walk: a tree of the folders the walk will go into, each read once,
// by a worker or, when the walk gets there first, by the walk itself. Workers always take
// the earliest pending folder in the walk's order (the folder's path of child positions),
// pause while the listings held reach the memory or descriptor budget, and grow in number
// while the walk keeps waiting, up to many when each listing takes long (a remote disk).
#include "platform/dos/read_ahead.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console/console_library.hpp"
#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/read_ahead_descriptors.hpp"
#include "platform/dos/read_ahead_folder.hpp"
#include "platform/dos/read_ahead_reading.hpp"
#include "platform/dos/short_lock.hpp"
#include "platform/dos/usable_cores.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform::dos {
namespace {

constexpr std::size_t ListingBudgetBytes = 8u << 20;  // listings held ahead, whatever the tree
// On a local disk a worker takes about four times as long to read a folder as the walk
// takes to go through it, and the kernel's share of a reading grows with the readers: a
// worker for every core but the walk's kept warm trees fastest (up to 14 measured); all of
// them start at once.
constexpr unsigned InitialWorkers = 15;
constexpr unsigned MaxWorkersOnFastDisks = 15;
constexpr unsigned MaxWorkersOnSlowDisks = 64;
// A listing that takes longer than this is waited for, not worked for (cold or remote disk):
// more workers then overlap the waits.
constexpr std::int64_t SlowListingNanos = 200'000;
constexpr auto BreakPoll = std::chrono::milliseconds(20);
constexpr std::int64_t LateReadingNanos = 300'000;
// Listings kept for reuse by the workers, and the largest kept.
constexpr std::size_t MaxRecycled = 32;
constexpr std::size_t MaxRecycledBytes = 16 * 1024;
// Steps the walk takes without the lock before it gives back what it is done with (when
// the lock is free then; past the most, it waits for it: the budgets see what the walk
// holds only once given back).
constexpr std::size_t DeferredSteps = 64;
constexpr std::size_t MostDeferredSteps = 1024;

int WorkerLimit = -1;                   // owner: platform/read_ahead
FolderListedHook ListedHook = nullptr;  // owner: platform/read_ahead
ReadAhead* Active = nullptr;            // owner: platform/read_ahead (the walk's thread only)

std::int64_t NowNanos() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

using Guard = std::unique_lock<ShortLock>;

// A pause in a busy wait, easing the core for its sibling.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

struct ReadAhead::Shared {
    ReadAheadPlan Plan;
    ShortLock Lock;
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
    int HeldFds = 0;
    std::atomic<bool> Quit{false};
    std::vector<std::thread> Workers;
    unsigned Limit = 0;      // 0: no workers
    unsigned FastLimit = 0;  // while listings are quick: a few, within the cores less the walk's own
    bool Automatic = true;
    std::int64_t AverageListingNanos = 0;
    std::size_t IdleWorkers = 0;
    int DescriptorBudget = 0;  // folders held open ahead at most

    // Adds a folder to the pending ones; hint: where it belongs, if known (end() if not).
    PendingFolders::iterator Pend(ReadAheadFolder& folder, PendingFolders::iterator hint) {
        if (folder.InPending) return folder.PendingAt;
        folder.PendingAt =
            hint == Pending.end() ? Pending.insert(&folder).first : Pending.insert(hint, &folder);
        folder.InPending = true;
        return folder.PendingAt;
    }
    void Unpend(ReadAheadFolder& folder) {
        if (!folder.InPending) return;
        Pending.erase(folder.PendingAt);
        folder.InPending = false;
    }

    // Takes a pending folder for reading; the parent's descriptor is no longer needed for it.
    void Claim(ReadAheadFolder& folder) {
        Unpend(folder);
        folder.Now.store(ReadAheadFolder::Stage::Reading);
        ++folder.Readers;
    }

    // Takes the outcome of a reading, unless another reading of the folder came first (the
    // walk reads a folder itself when the worker that has it is late) or it is unwanted.
    void Finish(ReadAheadFolder& folder, FolderOutcome outcome, std::int64_t nanos) {
        AverageListingNanos = (AverageListingNanos * 7 + nanos) / 8;
        --folder.Readers;
        if (folder.Now.load() == ReadAheadFolder::Stage::Read || folder.Dropped) {
            folder.Now.store(ReadAheadFolder::Stage::Read, std::memory_order_release);
            SweepGraveyard();
            return;
        }
        if (!outcome.Complete) {
            // Stopped halfway: read again, by the walk, if it still wants the folder.
            folder.Now.store(ReadAheadFolder::Stage::Pending);
            Pend(folder, Pending.end());
            OwedWalkWake = true;
            return;
        }
        Unpend(folder);  // put back by a reading that stopped halfway
        folder.OpenCode = outcome.OpenCode;
        folder.ReadCode = outcome.ReadCode;
        folder.Seen = outcome.Seen;
        if (outcome.Fd.IsOpen() && !folder.Fd.IsOpen()) {  // the start folder has one already
            folder.Fd = std::move(outcome.Fd);
            ++HeldFds;
        }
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
        OwedWalkWake = true;  // the walk, if it waits
    }

    // Wakes as many idle workers as there is new work for (never all for one folder).
    void OfferWork(std::size_t folders) {
        OwedWorkerWakes = std::min(IdleWorkers, OwedWorkerWakes + folders);
    }

    // Wake-ups decided under the lock are made once it is released: a thread woken while
    // the lock is still held would only stop again on the lock.
    std::size_t OwedWorkerWakes = 0;
    bool OwedWalkWake = false;
    void Unlock(Guard& lock) {
        const std::size_t workers = std::exchange(OwedWorkerWakes, 0);
        const bool walk = std::exchange(OwedWalkWake, false);
        lock.unlock();
        for (std::size_t i = 0; i < workers; ++i) WorkReady.notify_one();
        if (walk) FolderRead.notify_all();
    }
    // Before a wait with the lock held: what is owed is made now.
    void WakeNow() {
        for (; OwedWorkerWakes > 0; --OwedWorkerWakes) WorkReady.notify_one();
        if (std::exchange(OwedWalkWake, false)) FolderRead.notify_all();
    }

    void AddChildren(ReadAheadFolder& folder, std::vector<std::unique_ptr<ReadAheadFolder>> children) {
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

    // Marks a subtree as unwanted and gives back what it holds; true when a part of it is
    // being read right now (it must then stay until that reading is done).
    bool Release(ReadAheadFolder& folder) {
        bool reading = folder.Readers > 0;
        if (folder.Now == ReadAheadFolder::Stage::Pending) Unpend(folder);
        folder.Dropped = true;
        HeldBytes -= NodeCharge(folder) + folder.ListingCharge;
        folder.ListingCharge = 0;
        // The descriptor is closed when the folder is freed (by a worker, if there is one):
        // a folder read below it may still be opening its subfolder relative to it.
        if (folder.Fd.IsOpen()) --HeldFds;
        for (std::unique_ptr<ReadAheadFolder>& child : folder.Children) {
            if (child && Release(*child)) reading = true;
        }
        return reading;
    }

    void Drop(std::unique_ptr<ReadAheadFolder>& slot) {
        if (!slot) return;
        if (Release(*slot)) {
            Graveyard.push_back(std::move(slot));
        } else if (!Workers.empty()) {
            Discarded.push_back(std::move(slot));
        }
        slot.reset();
    }

    static bool BeingRead(const ReadAheadFolder& folder) {
        if (folder.Readers > 0) return true;
        return std::any_of(
            folder.Children.begin(), folder.Children.end(),
            [](const std::unique_ptr<ReadAheadFolder>& child) { return child && BeingRead(*child); });
    }

    void SweepGraveyard() {
        if (Graveyard.empty()) return;
        for (std::unique_ptr<ReadAheadFolder>& folder : Graveyard) {
            if (!BeingRead(*folder)) Discarded.push_back(std::move(folder));
        }
        std::erase_if(Graveyard, [](const std::unique_ptr<ReadAheadFolder>& folder) { return !folder; });
    }

    // Hands the folder's listing (or its failure to read) to the walk.
    void Take(ReadAheadFolder& folder, std::unique_ptr<FolderListing>& listing) {
        folder.Taken = true;
        if (folder.ReadCode != DosOk || !folder.Listing) return;
        const bool wasFull = !MayTakeWork();
        listing = std::move(folder.Listing);
        HeldBytes -= folder.ListingCharge;
        folder.ListingCharge = 0;
        ResumeIfRoom(wasFull);
    }

    std::unique_ptr<ReadAheadFolder>& SlotOf(ReadAheadFolder& folder) {
        return folder.Parent == nullptr ? Root : folder.Parent->Children[folder.IndexInParent];
    }

    void ApplyDeferred() {
        for (std::unique_ptr<FolderListing>& listing : Returned) {
            if (listing->Bytes() <= MaxRecycledBytes) Recycled.push_back(std::move(listing));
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
    }

    [[nodiscard]] bool MayTakeWork() const {
        return !Pending.empty() && HeldBytes < ListingBudgetBytes && HeldFds < DescriptorBudget;
    }
    // Paused workers go on only once a quarter of the budget is free again, so that the
    // walk does not wake one for every folder it finishes with.
    [[nodiscard]] bool RoomToResume() const {
        return !Pending.empty() && HeldBytes < ListingBudgetBytes / 4 * 3 &&
               HeldFds < DescriptorBudget / 4 * 3;
    }
    void ResumeIfRoom(bool wasFull) {
        if (wasFull && RoomToResume()) OfferWork(IdleWorkers);
    }

    void Work() {
        pthread_setname_np(pthread_self(), WorkerName);  // to tell them in the host's thread list
        DirectoryReader reader;
        reader.SetPresentWhileReading(false);  // the terminal belongs to the walk's thread
        Guard lock(Lock);
        while (!Quit) {
            if (!Discarded.empty() || Recycled.size() > MaxRecycled) {
                std::vector<std::unique_ptr<ReadAheadFolder>> folders;
                folders.swap(Discarded);
                std::vector<std::unique_ptr<FolderListing>> listings;
                while (Recycled.size() > MaxRecycled) {
                    listings.push_back(std::move(Recycled.back()));
                    Recycled.pop_back();
                }
                Unlock(lock);
                folders.clear();
                listings.clear();
                lock.lock();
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
            std::unique_ptr<FolderListing> reuse;
            if (!Recycled.empty()) {
                reuse = std::move(Recycled.back());
                Recycled.pop_back();
            }
            Unlock(lock);
            const std::int64_t start = NowNanos();
            FolderOutcome outcome;
            try {
                outcome = ReadOneFolder(folder, parent, reader, Plan, &Quit, std::move(reuse));
            } catch (const std::bad_alloc&) {
                outcome = {};
                outcome.Complete = false;  // the walk reads it itself, with the heap's rules
            }
            const std::int64_t nanos = NowNanos() - start;
            lock.lock();
            Finish(folder, std::move(outcome), nanos);
        }
    }

    // More workers while the walk waits: as many as cores on a fast disk, many more when
    // each listing is a long wait.
    void Grow() {
        unsigned cap = Limit;
        if (Automatic && AverageListingNanos < SlowListingNanos) cap = std::min(cap, FastLimit);
        if (Workers.size() >= cap || Quit) return;
        StartWorker();
    }

    void StartWorker() {
        // Signals stay with the walk's thread: a break must interrupt its waits, not a worker's.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            Workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No more threads: the read-ahead goes on with those it has.
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    // A worker is reading the folder: one that is late (a large folder, or no core free for
    // it) is not waited for longer than a quick folder takes (the walk then reads it too).
    // Watched without the lock rather than slept on: a wake-up costs more than most
    // readings take. True when a worker was reading it (done meanwhile or not).
    static bool WatchWhileRead(const ReadAheadFolder& folder) {
        if (folder.Now.load(std::memory_order_acquire) != ReadAheadFolder::Stage::Reading) return false;
        const std::int64_t giveUp = NowNanos() + LateReadingNanos;
        while (folder.Now.load(std::memory_order_acquire) == ReadAheadFolder::Stage::Reading &&
               NowNanos() < giveUp)
            CpuPause();
        return true;
    }

    // Gives back what the walk did without the lock, unless a worker holds the lock now.
    void TryApplyDeferred() {
        Guard lock(Lock, std::try_to_lock);
        if (!lock.owns_lock()) return;
        ApplyDeferred();
        Unlock(lock);
    }

    // Waits until the folder is read, reading it now when no worker has taken it yet
    // (parentFd: the walk's own descriptor of the folder's parent, or of the root itself;
    // watched: a worker's reading of it was watched already).
    void AwaitRead(Guard& lock, ReadAheadFolder& folder, int parentFd, DirectoryReader& reader,
                   bool watched) {
        if (folder.Now != ReadAheadFolder::Stage::Read) Grow();
        if (!watched && folder.Now == ReadAheadFolder::Stage::Reading) {
            Unlock(lock);
            WatchWhileRead(folder);
            lock.lock();
        }
        if (folder.Now != ReadAheadFolder::Stage::Read) {
            if (folder.Now == ReadAheadFolder::Stage::Pending) {
                Claim(folder);
            } else {
                ++folder.Readers;
            }
            Unlock(lock);
            const std::int64_t start = NowNanos();
            FolderOutcome outcome = ReadOneFolder(folder, parentFd, reader, Plan, nullptr);
            const std::int64_t nanos = NowNanos() - start;
            lock.lock();
            Finish(folder, std::move(outcome), nanos);
        }
        while (folder.Now != ReadAheadFolder::Stage::Read) {
            WakeNow();
            FolderRead.wait_for(lock, BreakPoll);
            if (BreakPending()) {
                Unlock(lock);
                CheckBreak();  // ends the program as the break does
                lock.lock();
            }
        }
    }

    void Stop() {
        {
            Guard guard(Lock);
            Quit = true;
        }
        WorkReady.notify_all();
        for (std::thread& worker : Workers) worker.join();
        Workers.clear();
    }
};

namespace {

// The lock held for one step of the walk; on release, the wake-ups it owes are made.
class Section {
public:
    explicit Section(ReadAhead::Shared& shared) : shared_(shared), lock_(shared.Lock) {}
    ~Section() {
        if (lock_.owns_lock()) shared_.Unlock(lock_);
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    Guard& Held() { return lock_; }

private:
    ReadAhead::Shared& shared_;
    Guard lock_;
};

}  // namespace

ReadAhead::ReadAhead(ReadAheadPlan plan) : shared_(std::make_unique<Shared>()) {
    shared_->Plan = std::move(plan);
    const unsigned cores = UsableCores();
    shared_->Automatic = WorkerLimit < 0;
    // One core: the walk reads every folder itself, as fast as without a read-ahead.
    shared_->Limit = WorkerLimit >= 0 ? static_cast<unsigned>(WorkerLimit)
                     : cores > 1      ? MaxWorkersOnSlowDisks
                                      : 0;
    shared_->FastLimit = std::min(cores - 1, MaxWorkersOnFastDisks);
    shared_->DescriptorBudget = PrepareDescriptorBudget(MaxWorkersOnSlowDisks);
    const unsigned initial =
        shared_->Automatic ? std::min({shared_->Limit, shared_->FastLimit, InitialWorkers}) : shared_->Limit;
    for (unsigned i = 0; i < initial; ++i) shared_->StartWorker();
    Active = this;
}

ReadAhead::~ReadAhead() {
    Stop();
    if (Active == this) Active = nullptr;
}

void ReadAhead::Stop() { shared_->Stop(); }

ReadAheadFolder* ReadAhead::Begin(int folderFd, const std::string& host, const FolderIdentity& identity) {
    Shared& shared = *shared_;
    Guard guard(shared.Lock);
    auto root = std::make_unique<ReadAheadFolder>();
    root->Host = host;
    root->Expected = identity;
    root->Entered = true;
    root->Fd.Reset(::dup(folderFd));
    if (!root->Fd.IsOpen()) return nullptr;
    ++shared.HeldFds;
    shared.HeldBytes += NodeCharge(*root);
    shared.Pend(*root, shared.Pending.end());
    shared.Root = std::move(root);
    shared.WorkReady.notify_one();
    return shared.Root.get();
}

ReadAheadFolder* ReadAhead::Enter(ReadAheadFolder* parent, const ListedFolder& listed, int parentFd,
                                  DirectoryReader& reader, int& code, int& folderFd,
                                  std::unique_ptr<FolderListing>& listing) {
    code = DosOk;
    Shared& shared = *shared_;
    // The walk stands in parent, which it entered: parent was read, and only the walk
    // changes its children (their slots and its place among them).
    if (parent == nullptr || parent->Now.load(std::memory_order_acquire) != ReadAheadFolder::Stage::Read)
        return nullptr;
    std::size_t at = parent->NextChild;
    while (at < parent->Children.size() &&
           (!parent->Children[at] || parent->Children[at]->Name != listed.Name))
        ++at;
    if (at == parent->Children.size()) return nullptr;
    // Folders passed over are not walked: their read-ahead is given up.
    for (std::size_t skipped = parent->NextChild; skipped < at; ++skipped) {
        if (parent->Children[skipped])
            shared.Deferred.push_back({Shared::Later::Kind::Skipped, parent->Children[skipped].get()});
    }
    parent->NextChild = at + 1;
    ReadAheadFolder& folder = *parent->Children[at];
    const FolderIdentity& expected = folder.Expected;
    const bool asListed = expected.Device == listed.Identity.Device &&
                          expected.Inode == listed.Identity.Inode &&
                          expected.MountId == listed.Identity.MountId;
    // A folder a worker is reading is watched without the lock: taking it would only queue
    // the walk behind the workers.
    const bool watched = asListed && Shared::WatchWhileRead(folder);
    if (shared.Deferred.size() >= DeferredSteps) shared.TryApplyDeferred();
    if (asListed && shared.Deferred.size() < MostDeferredSteps &&
        folder.Now.load(std::memory_order_acquire) == ReadAheadFolder::Stage::Read &&
        folder.OpenCode == DosOk) {
        // Read already: taken without the lock.
        folderFd = folder.Fd.Get();
        if (folder.ReadCode == DosOk) listing = std::move(folder.Listing);
        shared.Deferred.push_back({Shared::Later::Kind::Entered, &folder});
        return &folder;
    }
    Section section(shared);
    shared.ApplyDeferred();
    if (!asListed) {
        shared.Drop(parent->Children[at]);
        return nullptr;
    }
    shared.AwaitRead(section.Held(), folder, parentFd, reader, watched);
    folder.Entered = true;
    code = folder.OpenCode;
    if (code != DosOk) {
        shared.Drop(parent->Children[at]);
        return nullptr;
    }
    folderFd = folder.Fd.Get();
    shared.Take(folder, listing);
    return &folder;
}

int ReadAhead::TakeListing(ReadAheadFolder* folder, int folderFd, DirectoryReader& reader,
                           std::unique_ptr<FolderListing>& listing) {
    Shared& shared = *shared_;
    Section section(shared);
    shared.ApplyDeferred();
    if (folder == nullptr || folder->Taken) return NotHeld;
    shared.AwaitRead(section.Held(), *folder, folderFd, reader, false);
    if (folder->OpenCode != DosOk) return folder->OpenCode;
    if (folder->ReadCode != DosOk) return folder->ReadCode;
    shared.Take(*folder, listing);
    return listing ? DosOk : NotHeld;
}

void ReadAhead::Leave(ReadAheadFolder* folder) {
    // Dropped at the walk's next turn under the lock.
    if (folder != nullptr) shared_->Deferred.push_back({Shared::Later::Kind::Left, folder});
}

void SetReadAheadWorkers(int limit) { WorkerLimit = limit; }

void ReturnListing(std::unique_ptr<FolderListing> listing) {
    if (Active != nullptr && listing) Active->GiveBack(std::move(listing));
}

void ReadAhead::GiveBack(std::unique_ptr<FolderListing> listing) {
    if (!shared_->Workers.empty()) shared_->Returned.push_back(std::move(listing));
}

void StopAnyReadAhead() {
    if (Active != nullptr) Active->Stop();
}

void SetFolderListedHook(FolderListedHook hook) { ListedHook = hook; }

void FolderListed(std::string_view hostFolder) {
    if (ListedHook != nullptr) ListedHook(hostFolder);
}

bool ReadAheadWanted() { return WorkerLimit > 0 || (WorkerLimit < 0 && UsableCores() > 1); }

}  // namespace platform::dos
