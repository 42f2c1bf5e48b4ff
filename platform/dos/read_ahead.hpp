// Internal to the find service: folders of a walk read ahead by worker threads, in the
// walk's own depth-first order, so that the walk finds each folder's listing ready when it
// goes in. Workers only open and read folders (relative to their parent, never through a
// link, only while still the folder listed) and keep the listings within a fixed memory
// budget; the walk itself stays on its one thread and sees the listings in the same order
// and with the same results as when it reads each folder itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"

namespace platform::dos {

struct ReadAheadFolder;
class DirectoryReader;

// The name the host shows for each worker thread.
inline constexpr const char* WorkerName = "velk-read-ahead";

// What the walk tells about itself once, at its start.
struct ReadAheadPlan {
    std::uint64_t DriveDevice = 0;
    bool InodesFromListing = false;
    DosPattern DetailsFor;  // the pattern whose matches get size and time with the listing
};

// What going into a folder gave.
struct EnteredFolder {
    // Its place in the read-ahead; nullptr when it was not read ahead (the walk then opens
    // it itself) or cannot be opened (Code: the failure the walk's own open would give).
    ReadAheadFolder* Node = nullptr;
    int Code = DosOk;
    int Fd = -1;  // the read-ahead's descriptor of it, open until the walk leaves it
    // Its listing; empty when the folder cannot be read (TakeListing then tells why).
    std::unique_ptr<FolderListing> Listing;
};

class ReadAhead {
public:
    explicit ReadAhead(ReadAheadPlan plan);
    ~ReadAhead();  // stops the workers without waiting for one held up in a reading
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The folder the walk starts in (descriptor of it, any mode), as the tree's root.
    ReadAheadFolder* Begin(int folderFd, const std::string& host, const FolderIdentity& identity);
    // Goes into a listed subfolder of parent (parentFd: the walk's own descriptor of parent,
    // for a folder it reads itself).
    EnteredFolder Enter(ReadAheadFolder* parent, const ListedFolder& folder, int parentFd,
                        DirectoryReader& reader);
    // What TakeListing gives when it holds no listing (taken before): the caller reads.
    static constexpr int NotHeld = -1;
    // The listing of a folder not taken yet (the start folder, or one whose reading
    // failed): waited for, or read now when no worker has it yet (folderFd: the walk's own
    // descriptor of it). 0, NotHeld, or the code of a folder that cannot be read.
    int TakeListing(ReadAheadFolder* folder, int folderFd, DirectoryReader& reader,
                    std::unique_ptr<FolderListing>& listing);
    // The walk is done with the folder: its subtree is no longer wanted.
    void Leave(ReadAheadFolder* folder);
    // Ends the read-ahead at once; the walk goes on reading each folder itself. Idle workers
    // end before it returns; one in a reading ends when that reading returns (between two
    // entries at the latest), and is never waited for: a folder whose reading never returns
    // (a hung remote disk) holds up only the worker in it.
    void Stop();
    // One of the walk's own opens found the process's descriptors used up: the workers stop
    // and every folder held ahead of at (the walk's deepest folder read ahead, or nullptr)
    // is given up, so that the walk goes on alone. False when that was done before.
    bool GiveWay(ReadAheadFolder* at);
    // A listing the walk has enumerated, for the workers to reuse or free.
    void GiveBack(std::unique_ptr<FolderListing> listing);

    struct Shared;

private:
    // Shared with the workers: a worker left in a reading when the read-ahead ends keeps
    // what it reads into until it is done.
    std::shared_ptr<Shared> shared_;
};

// The workers a read-ahead may use: -1 as the usable cores and the folders' cost decide,
// 0 for none (no read-ahead: each folder read by the walk when it goes in). For tests.
void SetReadAheadWorkers(int limit);
// False when no worker may be used (one core, or none allowed): a walk then reads each
// folder itself, with nothing of the read-ahead's in its way.
bool ReadAheadWanted();

// Stops the read-ahead in progress, if any, at once (the break, lack of memory, every exit).
void StopAnyReadAhead();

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
