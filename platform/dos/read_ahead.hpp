// Internal to the find service: the read-ahead, the listing source that has the folders of
// a walk read by worker threads ahead of it, in the walk's own depth-first order, so that
// the walk finds each folder's listing ready when it goes in. Workers only open and read
// folders (relative to their parent, never through a link nor across a mount) and keep the
// listings within fixed budgets; the walk itself stays on its one thread and sees the
// listings in the same order and with the same results as when it reads each folder itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"
#include "platform/dos/listing_source.hpp"
#include "platform/dos/read_ahead_folder.hpp"
#include "platform/dos/short_lock.hpp"

namespace platform::dos {

// The name the host shows for each worker thread.
inline constexpr const char* WorkerName = "velk-read-ahead";

using ReadAheadGuard = std::unique_lock<ShortLock>;

// What the walk tells about itself once, at its start.
struct ReadAheadPlan : WalkPlan {
    DosPattern DetailsFor;  // the pattern whose matches get size and time with the listing
};

// The read-ahead as a walk's listing source: the folders next in the walk's order read by
// workers within the memory and descriptor budgets; a folder it does not hold (not read
// ahead, or given up) is the walk's alone, as without it.
class ReadAhead final : public ListingSource {
public:
    explicit ReadAhead(ReadAheadPlan plan);
    ~ReadAhead() override;  // stops the workers without waiting for one held up in a reading

    // The folder the walk starts in (descriptor of it, any mode), as the tree's root.
    ReadAheadFolder* Begin(int folderFd, const std::string& host, const FolderIdentity& identity);
    EnteredFolder Enter(const WalkFolder& parent, const ListedFolder& folder) override;
    int Listing(const WalkFolder& folder, std::unique_ptr<FolderListing>& listing) override;
    // Its subtree is no longer wanted.
    void Leave(ReadAheadFolder* folder) override;
    // The workers stop and every folder held ahead of at is given up, so that the walk goes
    // on alone. False when that was done before.
    bool GiveWay(ReadAheadFolder* at) override;
    void GiveBack(std::unique_ptr<FolderListing> listing) override;
    // Ends the read-ahead at once; the walk goes on reading each folder itself. Idle workers
    // end before it returns; one in a reading ends when that reading returns (between two
    // entries at the latest), and is never waited for: a folder whose reading never returns
    // (a hung remote disk) holds up only the worker in it.
    void Stop() override;
    // The workers it has at most while listings cost CPU time, started as folders to read
    // come up.
    [[nodiscard]] unsigned WorkersWhileCpuBound() const;

    struct Shared;

private:
    // Under the lock, at each of the walk's turns: what it is done with goes back in one
    // batch (the folders it left, the listings it went through).
    void HandBack();
    // Without the lock: the walk's next subfolder, when it is the folder listed and its
    // reading is done. False: the turn under the lock decides.
    bool TakeRead(ReadAheadFolder& at, const ListedFolder& listed, EnteredFolder& entered);
    // Until the folder is read: read now by the walk when no worker has it (parentFd: the
    // walk's descriptor of its parent, or of the start folder itself), else waited for
    // asleep. Never read twice.
    void AwaitRead(ReadAheadGuard& lock, ReadAheadFolder& folder, int parentFd);
    // Leaves the lock; what the walk gave up is closed and freed, and wakes idle workers
    // when there is room again.
    void EndTurn(ReadAheadGuard& lock);

    // Shared with the workers: a worker left in a reading when the read-ahead ends keeps
    // what it reads into until it is done.
    std::shared_ptr<Shared> shared_;
    WalkAlone alone_;         // for the folders it does not hold
    DirectoryReader reader_;  // for the folders the walk reads itself before a worker does
    std::string host_;        // of the folder the walk reads itself
    Trash trash_;
    std::vector<ReadAheadFolder*> left_;
    std::vector<std::unique_ptr<FolderListing>> returned_;
    std::size_t takenBytes_ = 0;  // of listings taken without the lock, off the budget at the next turn
};

// The workers a read-ahead may use: -1 as the usable cores and the folders' cost decide,
// 0 for none (no read-ahead: each folder read by the walk when it goes in). For tests.
void SetReadAheadWorkers(int limit);
// False when no worker may be used (one core, or none allowed): a walk then reads each
// folder itself, with nothing of the read-ahead's in its way.
bool ReadAheadWanted();

// Stops the read-ahead of the walk in progress, if any, at once (for StopReadAhead).
void StopAnyReadAhead();

// Workers of every read-ahead still running: one left in a reading when its walk ended
// goes on until that reading returns. Waits up to `most` for all of them to end (what they
// did is then seen by the caller); false when some are still running. For tests that
// change what the workers read (the drive table, the mount table) between walks.
bool ReadAheadWorkersEnded(std::chrono::milliseconds most);
// For the workers' threads: one more starts, one has ended.
void ReadAheadWorkerStarts();
void ReadAheadWorkerEnded();

// Called right after each folder of a walk was read, on the thread that read it:
// lets tests change a tree at a point that does not depend on which thread reads.
using FolderListedHook = void (*)(std::string_view hostFolder);
void SetFolderListedHook(FolderListedHook hook);
// Calls the hook, if one is set: every reading of a walk's folder, by any thread.
void FolderListed(std::string_view hostFolder);
// Called on the thread that read a folder of a walk right after each reading, before any
// lock is taken (also for a reading whose result is not used): lets tests make readings
// slow without holding up the other threads.
void SetAfterReadingHook(FolderListedHook hook);
void AfterReading(std::string_view hostFolder);

}  // namespace platform::dos
