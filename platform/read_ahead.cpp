// The read-ahead of a walk: a tree of the folders the walk will go into, each read once,
// by a worker or, when the walk gets there first, by the walk itself. Workers always take
// the earliest pending folder in the walk's order (the folder's path of child positions),
// pause while the listings held reach the memory or descriptor budget, and grow in number
// while the walk keeps waiting, up to many when each listing takes long (a remote disk).
#include "platform/read_ahead.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "platform/console_library.hpp"
#include "platform/dos_directory_reader.hpp"
#include "platform/terminal.hpp"

namespace platform::dos {
namespace {

constexpr std::size_t ListingBudgetBytes = 8u << 20;  // listings held ahead, whatever the tree
constexpr int DescriptorBudget = 192;                  // folders held open ahead
constexpr unsigned InitialWorkers = 2;
constexpr unsigned MaxWorkersOnFastDisks = 15;
constexpr unsigned MaxWorkersOnSlowDisks = 64;
// A listing that takes longer than this is waited for, not worked for (cold or remote disk):
// more workers then overlap the waits.
constexpr std::int64_t SlowListingNanos = 200'000;
constexpr auto BreakPoll = std::chrono::milliseconds(20);

int WorkerLimit = -1;                    // owner: platform/read_ahead
FolderListedHook ListedHook = nullptr;   // owner: platform/read_ahead
ReadAhead* Active = nullptr;             // owner: platform/read_ahead (the walk's thread only)

std::int64_t NowNanos() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct ReadAheadFolder {
    enum class Stage { Pending, Reading, Read };

    ReadAheadFolder* Parent = nullptr;
    std::size_t IndexInParent = 0;
    std::vector<std::uint32_t> Position;  // child positions from the root: the walk's order
    std::string Host;
    std::string Name;
    FolderIdentity Expected;  // as the parent's listing gave it

    Stage Now = Stage::Pending;
    bool Dropped = false;  // no longer wanted; freed once nobody reads in it
    bool Entered = false;
    bool Taken = false;
    int OpenCode = 0;  // 0, or the failure of the folder's open
    int ReadCode = 0;  // the folder opened only as a path: the failure of its reading
    HostFd Fd;         // kept while subfolders are still to be opened
    FolderIdentity Seen;
    std::unique_ptr<FolderListing> Listing;
    std::size_t ListingCharge = 0;
    std::vector<std::unique_ptr<ReadAheadFolder>> Children;
    std::size_t NextChild = 0;  // the walk's place among the children
    std::size_t UnclaimedChildren = 0;
};

namespace {

struct EarlierInWalk {
    bool operator()(const ReadAheadFolder* a, const ReadAheadFolder* b) const { return a->Position < b->Position; }
};

std::size_t NodeCharge(const ReadAheadFolder& folder) {
    return sizeof(ReadAheadFolder) + folder.Host.capacity() + folder.Name.capacity() +
           folder.Position.capacity() * sizeof(std::uint32_t);
}

}  // namespace

struct ReadAhead::Shared {
    ReadAheadPlan Plan;
    std::mutex Lock;
    std::condition_variable WorkReady;
    std::condition_variable FolderRead;
    std::set<ReadAheadFolder*, EarlierInWalk> Pending;
    std::unique_ptr<ReadAheadFolder> Root;
    std::vector<std::unique_ptr<ReadAheadFolder>> Graveyard;  // dropped while being read
    std::size_t HeldBytes = 0;
    int HeldFds = 0;
    std::atomic<bool> Quit{false};
    std::vector<std::thread> Workers;
    unsigned Limit = 0;      // 0: no workers
    unsigned FastLimit = 0;  // while listings are quick: the cores, less the walk's own
    bool Automatic = true;
    std::int64_t AverageListingNanos = 0;

    // The outcome of reading one folder, made without the lock.
    struct Outcome {
        int OpenCode = 0;
        int ReadCode = 0;
        HostFd Fd;
        FolderIdentity Seen;
        std::unique_ptr<FolderListing> Listing;
        bool Complete = true;  // false: stopped halfway
    };

    // Opens the folder as the walk's own open would (readable, relative to its parent,
    // never through a link, only while still the folder listed) and reads it.
    Outcome ReadFolder(const ReadAheadFolder& folder, int parentFd, DirectoryReader& reader, bool worker) {
        Outcome outcome;
        const bool isRoot = folder.Parent == nullptr;
        const char* name = isRoot ? "." : folder.Name.c_str();
        const int failure = reader.OpenAt(parentFd, name);
        if (failure != 0) {
            // Opened as a path, it is entered and its reading fails, as for the walk itself.
            outcome.OpenCode = OpenChildFolder(parentFd, name, isRoot ? nullptr : &folder.Expected, outcome.Fd);
            if (outcome.OpenCode == DosOk) outcome.ReadCode = FolderOpenFailure(failure);
            return outcome;
        }
        EntryStatus status;
        if (!StatEntry(reader.Fd(), "", true, status)) {
            outcome.OpenCode = FolderOpenFailure(errno);
            reader.Close();
            return outcome;
        }
        if (!isRoot && !SameFolder(folder.Expected, status.Identity)) {
            outcome.OpenCode = DosPathNotFound;
            reader.Close();
            return outcome;
        }
        outcome.Seen = isRoot ? folder.Expected : status.Identity;
        FolderFacts facts;
        facts.Fd = reader.Fd();
        facts.Host = folder.Host;
        facts.DriveDevice = Plan.DriveDevice;
        facts.KnowDriveDevice = true;
        facts.Identity = outcome.Seen;
        facts.InodesFromListing = Plan.InodesFromListing;
        facts.MayHoldMountPoints = FolderMayHoldMountPoints(folder.Host);
        outcome.Listing = std::make_unique<FolderListing>();
        outcome.Complete = ReadFolderListing(reader, facts, &Plan.DetailsFor, worker ? &Quit : nullptr, *outcome.Listing);
        outcome.Fd.Reset(reader.TakeFd());
        if (outcome.Complete && ListedHook != nullptr) ListedHook(folder.Host);
        return outcome;
    }

    void CloseIfDone(ReadAheadFolder& folder) {
        if (folder.Fd.IsOpen() && (folder.Entered || folder.Dropped) && folder.UnclaimedChildren == 0) {
            folder.Fd.Reset();
            --HeldFds;
        }
    }

    // Takes a pending folder for reading; the parent's descriptor is no longer needed for it.
    void Claim(ReadAheadFolder& folder) {
        Pending.erase(&folder);
        folder.Now = ReadAheadFolder::Stage::Reading;
        ReadAheadFolder& holder = folder.Parent != nullptr ? *folder.Parent : folder;  // the root reads itself
        --holder.UnclaimedChildren;
        CloseIfDone(holder);
    }

    void Finish(ReadAheadFolder& folder, Outcome outcome, std::int64_t nanos) {
        AverageListingNanos = (AverageListingNanos * 7 + nanos) / 8;
        folder.Now = ReadAheadFolder::Stage::Read;
        if (!outcome.Complete && !folder.Dropped) {
            // Stopped halfway: read again, by the walk, if it still wants the folder.
            folder.Now = ReadAheadFolder::Stage::Pending;
            Pending.insert(&folder);
        } else if (!folder.Dropped) {
            folder.OpenCode = outcome.OpenCode;
            folder.ReadCode = outcome.ReadCode;
            folder.Seen = outcome.Seen;
            if (outcome.Fd.IsOpen()) {
                folder.Fd = std::move(outcome.Fd);
                ++HeldFds;
            }
            if (outcome.Listing) {
                folder.Listing = std::move(outcome.Listing);
                AddChildren(folder);
                folder.ListingCharge = folder.Listing->Bytes();
                HeldBytes += folder.ListingCharge;
            }
            CloseIfDone(folder);
        }
        SweepGraveyard();
        FolderRead.notify_all();
        if (!Pending.empty()) WorkReady.notify_all();
    }

    // The folders a walk may go into: plain directories, in the host's order.
    void AddChildren(ReadAheadFolder& folder) {
        const FolderListing& listing = *folder.Listing;
        for (const ListedEntry& entry : listing.Entries) {
            if (entry.Facts.Attributes != AttrDirectory) continue;
            auto child = std::make_unique<ReadAheadFolder>();
            child->Parent = &folder;
            child->IndexInParent = folder.Children.size();
            child->Position = folder.Position;
            child->Position.push_back(static_cast<std::uint32_t>(folder.Children.size()));
            child->Name.assign(listing.NameOf(entry));
            child->Host = JoinHost(folder.Host, child->Name);
            child->Expected = entry.Facts.Identity;
            HeldBytes += NodeCharge(*child);
            Pending.insert(child.get());
            folder.Children.push_back(std::move(child));
        }
        folder.UnclaimedChildren = folder.Children.size();
    }

    // Marks a subtree as unwanted and gives back what it holds; true when a part of it is
    // being read right now (it must then stay until that reading is done).
    bool Release(ReadAheadFolder& folder) {
        bool reading = folder.Now == ReadAheadFolder::Stage::Reading;
        if (folder.Now == ReadAheadFolder::Stage::Pending) Pending.erase(&folder);
        folder.Dropped = true;
        HeldBytes -= NodeCharge(folder) + folder.ListingCharge;
        folder.ListingCharge = 0;
        if (folder.Fd.IsOpen()) {
            folder.Fd.Reset();
            --HeldFds;
        }
        for (std::unique_ptr<ReadAheadFolder>& child : folder.Children) {
            if (child && Release(*child)) reading = true;
        }
        return reading;
    }

    void Drop(std::unique_ptr<ReadAheadFolder>& slot) {
        if (!slot) return;
        if (Release(*slot)) Graveyard.push_back(std::move(slot));
        slot.reset();
    }

    static bool BeingRead(const ReadAheadFolder& folder) {
        if (folder.Now == ReadAheadFolder::Stage::Reading) return true;
        return std::any_of(folder.Children.begin(), folder.Children.end(),
                           [](const std::unique_ptr<ReadAheadFolder>& child) { return child && BeingRead(*child); });
    }

    void SweepGraveyard() {
        std::erase_if(Graveyard, [](const std::unique_ptr<ReadAheadFolder>& folder) { return !BeingRead(*folder); });
    }

    [[nodiscard]] bool MayTakeWork() const {
        return !Pending.empty() && HeldBytes < ListingBudgetBytes && HeldFds < DescriptorBudget;
    }

    void Work() {
        DirectoryReader reader;
        reader.SetPresentWhileReading(false);  // the terminal belongs to the walk's thread
        std::unique_lock<std::mutex> lock(Lock);
        while (!Quit) {
            if (!MayTakeWork()) {
                WorkReady.wait(lock);
                continue;
            }
            ReadAheadFolder& folder = **Pending.begin();
            const int source = folder.Parent != nullptr ? folder.Parent->Fd.Get() : folder.Fd.Get();
            HostFd parent(source >= 0 ? ::dup(source) : -1);
            if (!parent.IsOpen()) {
                // Out of descriptors: the walk reads what it needs itself.
                WorkReady.wait_for(lock, BreakPoll);
                continue;
            }
            Claim(folder);
            lock.unlock();
            const std::int64_t start = NowNanos();
            Outcome outcome;
            try {
                outcome = ReadFolder(folder, parent.Get(), reader, true);
            } catch (const std::bad_alloc&) {
                outcome = {};
                outcome.Complete = false;  // the walk reads it itself, with the heap's rules
            }
            parent.Reset();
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

    // Waits until the folder is read, reading it now when no worker has taken it yet
    // (parentFd: the walk's own descriptor of the folder's parent, or of the root itself).
    void AwaitRead(std::unique_lock<std::mutex>& lock, ReadAheadFolder& folder, int parentFd, DirectoryReader& reader) {
        if (folder.Now != ReadAheadFolder::Stage::Read) Grow();
        if (folder.Now == ReadAheadFolder::Stage::Pending) {
            Claim(folder);
            lock.unlock();
            const std::int64_t start = NowNanos();
            Outcome outcome = ReadFolder(folder, parentFd, reader, false);
            const std::int64_t nanos = NowNanos() - start;
            lock.lock();
            Finish(folder, std::move(outcome), nanos);
        }
        while (folder.Now != ReadAheadFolder::Stage::Read) {
            FolderRead.wait_for(lock, BreakPoll);
            if (BreakPending()) {
                lock.unlock();
                CheckBreak();  // ends the program as the break does
                lock.lock();
            }
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Quit = true;
        }
        WorkReady.notify_all();
        for (std::thread& worker : Workers) worker.join();
        Workers.clear();
    }
};

ReadAhead::ReadAhead(ReadAheadPlan plan) : shared_(std::make_unique<Shared>()) {
    shared_->Plan = std::move(plan);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    shared_->Automatic = WorkerLimit < 0;
    // One core: the walk reads every folder itself, as fast as without a read-ahead.
    shared_->Limit = WorkerLimit >= 0 ? static_cast<unsigned>(WorkerLimit) : cores > 1 ? MaxWorkersOnSlowDisks : 0;
    shared_->FastLimit = std::min(cores - 1, MaxWorkersOnFastDisks);
    const unsigned initial = shared_->Automatic ? std::min(shared_->Limit, InitialWorkers) : shared_->Limit;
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
    std::lock_guard<std::mutex> guard(shared.Lock);
    auto root = std::make_unique<ReadAheadFolder>();
    root->Host = host;
    root->Expected = identity;
    root->Entered = true;
    root->Fd.Reset(::dup(folderFd));
    if (!root->Fd.IsOpen()) return nullptr;
    ++shared.HeldFds;
    root->UnclaimedChildren = 1;  // its own reading needs its descriptor
    shared.HeldBytes += NodeCharge(*root);
    shared.Pending.insert(root.get());
    shared.Root = std::move(root);
    shared.WorkReady.notify_one();
    return shared.Root.get();
}

ReadAheadFolder* ReadAhead::Enter(ReadAheadFolder* parent, const ListedFolder& listed, int parentFd,
                                  DirectoryReader& reader, int& code, HostFd& folderFd) {
    code = DosOk;
    Shared& shared = *shared_;
    std::unique_lock<std::mutex> lock(shared.Lock);
    if (parent == nullptr || parent->Now != ReadAheadFolder::Stage::Read) return nullptr;
    std::size_t at = parent->NextChild;
    while (at < parent->Children.size() && (!parent->Children[at] || parent->Children[at]->Name != listed.Name)) ++at;
    if (at == parent->Children.size()) return nullptr;
    // Folders passed over are not walked: their read-ahead is given up.
    for (std::size_t skipped = parent->NextChild; skipped < at; ++skipped) shared.Drop(parent->Children[skipped]);
    parent->NextChild = at + 1;
    ReadAheadFolder& folder = *parent->Children[at];
    const FolderIdentity& expected = folder.Expected;
    if (expected.Device != listed.Identity.Device || expected.Inode != listed.Identity.Inode ||
        expected.MountId != listed.Identity.MountId) {
        shared.Drop(parent->Children[at]);
        return nullptr;
    }
    shared.AwaitRead(lock, folder, parentFd, reader);
    folder.Entered = true;
    code = folder.OpenCode;
    if (code == DosOk) {
        folderFd.Reset(::dup(folder.Fd.Get()));
        if (!folderFd.IsOpen()) code = DosErrorFromErrno(errno);
    }
    shared.CloseIfDone(folder);
    if (code != DosOk) {
        shared.Drop(parent->Children[at]);
        return nullptr;
    }
    return &folder;
}

int ReadAhead::TakeListing(ReadAheadFolder* folder, int folderFd, DirectoryReader& reader,
                           std::unique_ptr<FolderListing>& listing) {
    Shared& shared = *shared_;
    std::unique_lock<std::mutex> lock(shared.Lock);
    if (folder == nullptr || folder->Taken) return NotHeld;
    shared.AwaitRead(lock, *folder, folderFd, reader);
    folder->Taken = true;
    if (folder->OpenCode != DosOk) return folder->OpenCode;
    if (folder->ReadCode != DosOk) return folder->ReadCode;
    if (!folder->Listing) return NotHeld;
    listing = std::move(folder->Listing);
    shared.HeldBytes -= folder->ListingCharge;
    folder->ListingCharge = 0;
    shared.WorkReady.notify_all();
    return DosOk;
}

void ReadAhead::Leave(ReadAheadFolder* folder) {
    if (folder == nullptr) return;
    Shared& shared = *shared_;
    std::lock_guard<std::mutex> guard(shared.Lock);
    if (folder->Parent == nullptr) {
        shared.Drop(shared.Root);
    } else {
        shared.Drop(folder->Parent->Children[folder->IndexInParent]);
    }
    shared.WorkReady.notify_all();
}

void SetReadAheadWorkers(int limit) { WorkerLimit = limit; }

void StopAnyReadAhead() {
    if (Active != nullptr) Active->Stop();
}

void SetFolderListedHook(FolderListedHook hook) { ListedHook = hook; }

}  // namespace platform::dos
