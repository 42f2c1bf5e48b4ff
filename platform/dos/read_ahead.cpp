// The read-ahead of a walk, the walk's side: each step into a folder takes its listing
// (waiting, asleep, while a worker reads it, or reading it now when no worker has), and
// what the walk is done with goes back to the workers in one batch at its next turn.
// Workers take the folder on top of a stack that follows the walk's depth-first order,
// pause while the listings held reach the memory or descriptor budget, and grow in number
// only when listings wait on the filesystem (a remote disk, a cold cache).
#include "platform/dos/read_ahead.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/console/console_library.hpp"
#include "platform/dos/read_ahead_descriptors.hpp"
#include "platform/dos/read_ahead_shared.hpp"
#include "platform/dos/read_ahead_tuning.hpp"
#include "platform/dos/usable_cores.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform::dos {
namespace {

int WorkerLimit = -1;  // owner: platform/read_ahead
// Read by workers, also by one still ending its reading after its walk.
std::atomic<FolderListedHook> ListedHook{nullptr};   // owner: platform/read_ahead
std::atomic<FolderListedHook> ReadingHook{nullptr};  // owner: platform/read_ahead
// The read-ahead of the walk in progress, for the console's wait for a key and the
// program's end (the walk's thread only).
ReadAhead* Active = nullptr;  // owner: platform/read_ahead
// Worker threads of every read-ahead that have not ended yet.
std::atomic<int> WorkersRunning{0};  // owner: platform/read_ahead (each worker's thread)

bool SameAsListed(const FolderIdentity& expected, const FolderIdentity& listed) {
    return expected.Device == listed.Device && expected.Inode == listed.Inode &&
           expected.MountId == listed.MountId;
}

}  // namespace

ReadAhead::ReadAhead(ReadAheadPlan plan) : shared_(std::make_shared<Shared>()), alone_(plan) {
    Shared& shared = *shared_;
    shared.Plan = std::move(plan);
    const unsigned cores = UsableCores();
    // One core: the walk reads every folder itself, as fast as without a read-ahead. While
    // listings cost CPU time, the walk and its workers use at most the usable cores; more
    // are started only once listings are seen waiting on the filesystem.
    const bool automatic = WorkerLimit < 0;
    shared.Workers.Most = !automatic  ? static_cast<unsigned>(WorkerLimit)
                          : cores > 1 ? tuning::MostWaitingWorkers
                                      : 0;
    shared.Workers.MayGrow = automatic;
    shared.Held.MostFds = PrepareDescriptorBudget(tuning::MostWaitingWorkers);
    // Before the first worker starts: arenas are handed out as threads first allocate.
    static std::once_flag arenasBounded;
    std::call_once(arenasBounded, [] { ::mallopt(M_ARENA_MAX, tuning::MostHeapArenas); });
    const unsigned cpuWorkers =
        automatic ? std::min({shared.Workers.Most, cores - 1, tuning::MostCpuWorkers}) : shared.Workers.Most;
    // The others as folders to read come up (a small drive needs few; each started costs
    // its stack and heap, and an idle one still takes the lock).
    shared.Workers.WhileCpuBound = cpuWorkers;
    const unsigned initial = automatic ? std::min(cpuWorkers, tuning::WorkersAtStart) : cpuWorkers;
    {
        const ReadAheadGuard lock(shared.Lock);
        for (unsigned i = 0; i < initial; ++i) shared.StartWorker();
    }
    Active = this;
}

ReadAhead::~ReadAhead() {
    // The folders the walk left since its last turn close here, not whenever the last
    // worker lets go of the shared state.
    {
        const ReadAheadGuard lock(shared_->Lock);
        HandBack();
    }
    trash_.Empty();
    Stop();
    if (Active == this) Active = nullptr;
}

void ReadAhead::Stop() { shared_->Stop(); }

unsigned ReadAhead::WorkersWhileCpuBound() const {
    const ReadAheadGuard lock(shared_->Lock);
    return shared_->Workers.WhileCpuBound;
}

ReadAheadFolder* ReadAhead::Begin(int folderFd, const std::string& host, const FolderIdentity& identity) {
    Shared& shared = *shared_;
    ReadAheadGuard lock(shared.Lock);
    shared.RootHost = host;
    ReadAheadFolder* root = shared.NewFolder(nullptr);
    root->Expected = identity;
    root->Taken = false;
    root->Fd.Reset(::dup(folderFd));
    shared.Held.Bytes += RecordBytes(*root);
    if (!root->Fd.IsOpen()) {
        shared.Release(*root, trash_);
        return nullptr;
    }
    ++shared.Held.Fds;
    shared.Root = root;
    shared.Push(*root);
    shared.WorkReady.notify_one();
    return root;
}

void ReadAhead::HandBack() {
    Shared& shared = *shared_;
    shared.Held.Bytes -= std::exchange(takenBytes_, 0);
    for (ReadAheadFolder* folder : left_) shared.Drop(*folder, trash_);
    left_.clear();
    for (std::unique_ptr<FolderListing>& listing : returned_) shared.Recycle(std::move(listing), trash_);
    returned_.clear();
}

void ReadAhead::EndTurn(ReadAheadGuard& lock) {
    Shared& shared = *shared_;
    shared.EndOverdraftOnceBelow();
    shared.StartWorkersForWork(lock);
    // Handed to a worker, unless no worker takes work to come for it soon: what is given up
    // holds descriptors outside the budget until it is closed.
    if (!shared.Quit && !trash_.IsEmpty() && shared.Garbage.Fds.size() < tuning::MostGarbageFds)
        trash_.PassTo(shared.Garbage);
    // One at most: each woken worker wakes the next one if there is work for it. A paused
    // worker is woken for the garbage too.
    const unsigned wakes = shared.RoomToResume() ? shared.WakesOwed(1)
                           : shared.GarbageDue() ? shared.WakeIdle(1)
                                                 : 0;
    lock.unlock();
    for (unsigned i = 0; i < wakes; ++i) shared.WorkReady.notify_one();
    trash_.Empty();
}

bool ReadAhead::TakeRead(ReadAheadFolder& at, const ListedFolder& listed, EnteredFolder& entered) {
    // Only the walk moves its place among the subfolders of the folder it stands in, and
    // only it takes or gives up a folder that was read. What the locked turn does besides
    // (giving back what the walk is done with, waking workers) waits for the next one: at
    // the latest when the walk has left MostFoldersLeftUnreturned folders.
    if (StageOf(at) != ReadAheadFolder::Stage::Read) return false;
    ReadAheadFolder* const folder = at.NextChild;
    if (folder == nullptr || folder->Name != listed.Name || !SameAsListed(folder->Expected, listed.Identity))
        return false;
    if (StageOf(*folder) != ReadAheadFolder::Stage::Read || folder->OpenCode != DosOk) return false;
    at.NextChild = folder->NextSibling;
    entered.Node = folder;
    entered.Borrowed = folder->Fd.Get();
    folder->Taken = true;
    if (folder->ReadCode == DosOk && folder->Listing) {
        entered.Listing = std::move(folder->Listing);
        takenBytes_ += folder->ListingBytes;
        folder->ListingBytes = 0;
    }
    return true;
}

EnteredFolder ReadAhead::Enter(const WalkFolder& parent, const ListedFolder& listed) {
    ReadAheadFolder* const at = parent.Node;
    if (at == nullptr) return alone_.Enter(parent, listed);
    if (EnteredFolder entered; TakeRead(*at, listed, entered)) return entered;
    Shared& shared = *shared_;
    shared.Lock.LockFirst();
    ReadAheadGuard lock(shared.Lock, std::adopt_lock);
    HandBack();
    // The walk stands in the folder, which was read; only the walk moves its place among
    // the subfolders. Those it passes over are not walked: given up.
    ReadAheadFolder* folder = at->Now == ReadAheadFolder::Stage::Read ? at->NextChild : nullptr;
    while (folder != nullptr && folder->Name != listed.Name) folder = folder->NextSibling;
    if (folder == nullptr) {
        EndTurn(lock);
        return alone_.Enter(parent, listed);
    }
    for (ReadAheadFolder* skipped = at->NextChild; skipped != folder;) {
        ReadAheadFolder* next = skipped->NextSibling;
        shared.Drop(*skipped, trash_);
        skipped = next;
    }
    at->NextChild = folder->NextSibling;
    if (!SameAsListed(folder->Expected, listed.Identity)) {
        shared.Drop(*folder, trash_);
        EndTurn(lock);
        return alone_.Enter(parent, listed);
    }
    AwaitRead(lock, *folder, parent.Fd);
    EnteredFolder entered;
    if (folder->OpenCode != DosOk) {
        entered.Code = folder->OpenCode;
        shared.Drop(*folder, trash_);
    } else {
        entered.Node = folder;
        entered.Borrowed = folder->Fd.Get();
        shared.Take(*folder, entered.Listing);
    }
    EndTurn(lock);
    return entered;
}

int ReadAhead::Listing(const WalkFolder& folder, std::unique_ptr<FolderListing>& listing) {
    ReadAheadFolder* const at = folder.Node;
    if (at != nullptr) {
        // The start folder's, the first time (a folder gone into came with its listing, or
        // with none because it cannot be read: read again below, to tell why).
        Shared& shared = *shared_;
        ReadAheadGuard lock(shared.Lock);
        HandBack();
        if (!at->Taken) {
            AwaitRead(lock, *at, folder.Fd);
            shared.Take(*at, listing);
            const int code = at->OpenCode != DosOk ? at->OpenCode : at->ReadCode;
            EndTurn(lock);
            if (code != DosOk || listing) return code;
        } else {
            EndTurn(lock);
        }
    }
    return alone_.Listing(folder, listing);
}

void ReadAhead::AwaitRead(ReadAheadGuard& lock, ReadAheadFolder& folder, int parentFd) {
    Shared& shared = *shared_;
    while (folder.Now != ReadAheadFolder::Stage::Read) {
        // Both let the lock go while a thread is made: the folder may be read meanwhile,
        // and its worker then found no walk waiting for it to wake.
        shared.Grow(lock);
        shared.StartWorkersForWork(lock);
        if (folder.Now == ReadAheadFolder::Stage::Read) break;
        if (folder.Now == ReadAheadFolder::Stage::Pending) {
            shared.Claim(folder);
            // No worker read it: those paused are woken while there is any room, not
            // only once a quarter of the window is free.
            shared.GrantOverdraft();
            const unsigned wakes = shared.WakesOwed(1);
            lock.unlock();
            for (unsigned i = 0; i < wakes; ++i) shared.WorkReady.notify_one();
            trash_.Empty();
            BuildHostPath(folder, shared.RootHost, host_);
            FolderOutcome outcome = ReadOneFolder(folder, parentFd, host_, reader_, shared.Plan, nullptr);
            if (!shared.Held.Shed && LacksDescriptors(outcome)) {
                // The descriptors held ahead go first; the folder is read once more.
                lock.lock();
                shared.ShedAhead(lock, &folder, trash_);
                lock.unlock();
                trash_.Empty();
                outcome = ReadOneFolder(folder, parentFd, host_, reader_, shared.Plan, nullptr);
            }
            if (outcome.Listing) FolderListed(host_);
            lock.lock();
            shared.Finish(folder, outcome, trash_);
            continue;
        }
        // A worker has it: asleep until it is done (a break is looked for meanwhile).
        shared.Awaited = &folder;
        shared.FolderRead.wait_for(lock, tuning::BreakPoll);
        shared.Awaited = nullptr;
        if (BreakPending()) {
            lock.unlock();
            CheckBreak();  // ends the program as the break does
            lock.lock();
        }
    }
}

void ReadAhead::Leave(ReadAheadFolder* folder) {
    if (folder == nullptr) return;
    left_.push_back(folder);
    // Handed back at the walk's next turn; at once when descriptors ran out (the walk then
    // takes no more turns there, and each folder left closes one).
    if (shared_->Held.Shed || left_.size() >= tuning::MostFoldersLeftUnreturned) {
        ReadAheadGuard lock(shared_->Lock);
        HandBack();
        EndTurn(lock);
    }
}

bool ReadAhead::GiveWay(ReadAheadFolder* at) {
    Shared& shared = *shared_;
    ReadAheadGuard lock(shared.Lock);
    HandBack();
    if (shared.Held.Shed) {
        EndTurn(lock);
        return false;
    }
    shared.ShedAhead(lock, at, trash_);
    EndTurn(lock);
    return true;
}

void ReadAhead::GiveBack(std::unique_ptr<FolderListing> listing) {
    if (!shared_->Workers.Threads.empty()) returned_.push_back(std::move(listing));
}

void SetReadAheadWorkers(int limit) { WorkerLimit = limit; }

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
