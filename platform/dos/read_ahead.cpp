// The read-ahead of a walk: a tree of the folders the walk will go into, each read once,
// by a worker or, when the walk gets there first, by the walk itself. Workers always take
// the earliest pending folder in the walk's order (the folder's path of child positions),
// pause while the listings held reach the memory or descriptor budget, and grow in number
// while the walk keeps waiting, up to many when each listing takes long (a remote disk).
// Here: the walk's side of it, each step into and out of a folder.
#include "platform/dos/read_ahead.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dos/read_ahead_descriptors.hpp"
#include "platform/dos/read_ahead_shared.hpp"
#include "platform/dos/read_ahead_tuning.hpp"
#include "platform/dos/usable_cores.hpp"

namespace platform::dos {
namespace {

int WorkerLimit = -1;  // owner: platform/read_ahead
// Read by workers, also by one still ending its reading after its walk.
std::atomic<FolderListedHook> ListedHook{nullptr};   // owner: platform/read_ahead
std::atomic<FolderListedHook> ReadingHook{nullptr};  // owner: platform/read_ahead
// The read-ahead of the walk in progress, for the console's wait for a key (the walk's
// thread only).
ReadAhead* Active = nullptr;  // owner: platform/read_ahead
// Worker threads of every read-ahead that have not ended yet.
std::atomic<int> WorkersRunning{0};  // owner: platform/read_ahead (each worker's thread)

}  // namespace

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
    ReadAheadGuard& Held() { return lock_; }

private:
    ReadAhead::Shared& shared_;
    ReadAheadGuard lock_;
};

}  // namespace

ReadAhead::ReadAhead(ReadAheadPlan plan) : shared_(std::make_shared<Shared>()), alone_(plan) {
    Shared& shared = *shared_;
    shared.Plan = std::move(plan);
    const unsigned cores = UsableCores();
    // One core: the walk reads every folder itself, as fast as without a read-ahead. While
    // listings cost CPU time, the walk and its workers use at most the usable cores; more
    // are started only once listings are seen waiting on the filesystem.
    const bool automatic = WorkerLimit < 0;
    shared.Limit = !automatic  ? static_cast<unsigned>(WorkerLimit)
                   : cores > 1 ? tuning::MostWaitingWorkers
                               : 0;
    shared.GrowWhenWaiting = automatic;
    shared.DescriptorBudget = PrepareDescriptorBudget(tuning::MostWaitingWorkers);
    // Before the first worker starts: arenas are handed out as threads first allocate.
    static std::once_flag arenasBounded;
    std::call_once(arenasBounded, [] { ::mallopt(M_ARENA_MAX, tuning::MostHeapArenas); });
    const unsigned initial =
        automatic ? std::min({shared.Limit, cores - 1, tuning::MostCpuWorkers}) : shared.Limit;
    for (unsigned i = 0; i < initial; ++i) shared.StartWorker();
    Active = this;
}

ReadAhead::~ReadAhead() {
    Stop();
    if (Active == this) Active = nullptr;
}

void ReadAhead::Stop() { shared_->Stop(); }

ReadAheadFolder* ReadAhead::Begin(int folderFd, const std::string& host, const FolderIdentity& identity) {
    Shared& shared = *shared_;
    ReadAheadGuard guard(shared.Lock);
    auto root = std::make_unique<ReadAheadFolder>();
    root->Host = host;
    root->Expected = identity;
    root->Entered = true;
    root->Fd.Hold(HostFd(::dup(folderFd)), shared.OpenFds);
    if (!root->Fd.IsOpen()) return nullptr;
    shared.HeldBytes += NodeCharge(*root);
    shared.Pend(*root, shared.Pending.end());
    shared.Root = std::move(root);
    shared.WorkReady.notify_one();
    return shared.Root.get();
}

EnteredFolder ReadAhead::Enter(const WalkFolder& parent, const ListedFolder& folder) {
    EnteredFolder entered = EnterHeld(parent.Node, folder, parent.Fd);
    if (entered.Node == nullptr && entered.Code == DosOk) entered = alone_.Enter(parent, folder);
    return entered;
}

int ReadAhead::Listing(const WalkFolder& folder, std::unique_ptr<FolderListing>& listing) {
    if (folder.Node != nullptr) {
        const int code = TakeListing(folder.Node, folder.Fd, listing);
        if (code != NotHeld) return code;
    }
    return alone_.Listing(folder, listing);
}

EnteredFolder ReadAhead::EnterHeld(ReadAheadFolder* parent, const ListedFolder& listed, int parentFd) {
    EnteredFolder entered;
    Shared& shared = *shared_;
    // The walk stands in parent, which it entered: parent was read, and only the walk
    // changes its children (their slots and its place among them).
    if (parent == nullptr || parent->Now.load(std::memory_order_acquire) != ReadAheadFolder::Stage::Read)
        return entered;
    std::size_t at = parent->NextChild;
    while (at < parent->Children.size() &&
           (!parent->Children[at] || parent->Children[at]->Name != listed.Name))
        ++at;
    if (at == parent->Children.size()) return entered;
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
    if (shared.Deferred.size() >= tuning::DeferredSteps) shared.TryApplyDeferred();
    if (asListed && shared.Deferred.size() < tuning::MostDeferredSteps &&
        folder.Now.load(std::memory_order_acquire) == ReadAheadFolder::Stage::Read &&
        folder.OpenCode == DosOk) {
        // Read already: nothing a worker writes changes any more, so it is taken without
        // the lock (the step is noted, and given back at the walk's next turn under it).
        entered.Node = &folder;
        entered.Borrowed = folder.Fd.Get();
        if (folder.ReadCode == DosOk) entered.Listing = std::move(folder.Listing);
        shared.Deferred.push_back({Shared::Later::Kind::Entered, &folder});
        return entered;
    }
    Section section(shared);
    shared.ApplyDeferred();
    if (!asListed) {
        shared.Drop(parent->Children[at]);
        return entered;
    }
    shared.AwaitRead(section.Held(), folder, parentFd, reader_);
    folder.Entered = true;
    if (folder.OpenCode != DosOk) {
        entered.Code = folder.OpenCode;
        shared.Drop(parent->Children[at]);
        return entered;
    }
    entered.Node = &folder;
    entered.Borrowed = folder.Fd.Get();
    shared.Take(folder, entered.Listing);
    return entered;
}

int ReadAhead::TakeListing(ReadAheadFolder* folder, int folderFd, std::unique_ptr<FolderListing>& listing) {
    Shared& shared = *shared_;
    Section section(shared);
    shared.ApplyDeferred();
    if (folder == nullptr || folder->Taken) return NotHeld;
    shared.AwaitRead(section.Held(), *folder, folderFd, reader_);
    if (folder->OpenCode != DosOk) return folder->OpenCode;
    if (folder->ReadCode != DosOk) return folder->ReadCode;
    shared.Take(*folder, listing);
    return listing ? DosOk : NotHeld;
}

void ReadAhead::Leave(ReadAheadFolder* folder) {
    if (folder == nullptr) return;
    // Dropped at the walk's next turn under the lock; at once when descriptors ran out (the
    // walk then takes no more turns there, and each folder left closes one).
    shared_->Deferred.push_back({Shared::Later::Kind::Left, folder});
    if (shared_->Shed) {
        Section section(*shared_);
        shared_->ApplyDeferred();
    }
}

bool ReadAhead::GiveWay(ReadAheadFolder* at) {
    Section section(*shared_);
    shared_->ApplyDeferred();
    if (shared_->Shed) return false;
    shared_->ShedAhead(section.Held(), at);
    return true;
}

void SetReadAheadWorkers(int limit) { WorkerLimit = limit; }

void ReadAhead::GiveBack(std::unique_ptr<FolderListing> listing) {
    if (!shared_->Workers.empty()) shared_->Returned.push_back(std::move(listing));
}

void StopAnyReadAhead() {
    if (Active != nullptr) Active->Stop();
}

void SetFolderListedHook(FolderListedHook hook) { ListedHook = hook; }

void FolderListed(std::string_view hostFolder) {
    if (const FolderListedHook hook = ListedHook.load()) hook(hostFolder);
}

void SetAfterReadingHook(FolderListedHook hook) { ReadingHook = hook; }

void AfterReading(std::string_view hostFolder) {
    if (const FolderListedHook hook = ReadingHook.load()) hook(hostFolder);
}

void ReadAheadWorkerStarts() { WorkersRunning.fetch_add(1, std::memory_order_relaxed); }

void ReadAheadWorkerEnded() { WorkersRunning.fetch_sub(1, std::memory_order_release); }

bool ReadAheadWorkersEnded(std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (WorkersRunning.load(std::memory_order_acquire) > 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool ReadAheadWanted() { return WorkerLimit > 0 || (WorkerLimit < 0 && UsableCores() > 1); }

}  // namespace platform::dos
