// Internal to the read-ahead: the record of one folder a walk will go into, and the pool
// the records come from. A record knows its name and its parent, not its host path (built
// from the chain of parents when a reading needs it); it is read relative to its parent's
// descriptor, which is why a parent lives as long as any record below it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"

namespace platform::dos {

// Every field is the read-ahead's lock's, except that the thread reading a folder reads its
// Name, Expected and Depth, and those of its parents, without it: they never change while
// the record lives. And a folder's reading is done once its stage is Read (stored with
// release, under the lock, after all the reading gave): from then on what it gave, its
// subfolders' places and its listing are the walk's, which takes them without the lock.
struct ReadAheadFolder {
    enum class Stage : std::uint8_t {
        Pending,  // not read yet: on the stack of work, or (Stacked false) left to the walk
        Reading,  // a thread reads it now
        Read,     // what its reading gave is below
    };

    ReadAheadFolder* Parent = nullptr;
    std::string Name;
    FolderIdentity Expected;  // as the parent's listing gave it
    unsigned Depth = 0;       // the start folder's is 0

    Stage Now = Stage::Pending;
    // On the stack of folders to read (a doubly linked list: the walk takes one out of
    // the middle when it gets there first).
    bool Stacked = false;
    ReadAheadFolder* Above = nullptr;
    ReadAheadFolder* Below = nullptr;
    // Why the record must stay: one while the walk may still want it, one for each record
    // below it (they are read relative to its descriptor and build their paths through
    // it), one while a thread reads it. Freed at 0.
    int Holds = 0;
    bool Dropped = false;  // no longer wanted
    bool Taken = false;    // the walk went into it, or took the start folder's listing

    // What its reading gave (Read).
    int OpenCode = 0;  // 0, or the failure of the folder's open
    int ReadCode = 0;  // opened only as a path: the failure of its reading
    HostFd Fd;         // its subfolders are opened relative to it; the walk borrows it
    FolderIdentity Seen;
    std::unique_ptr<FolderListing> Listing;  // until the walk takes it
    std::size_t ListingBytes = 0;            // counted against the budget while held
    // Its subfolders in the listing's order, and the next one the walk has not passed.
    ReadAheadFolder* FirstChild = nullptr;
    ReadAheadFolder* NextSibling = nullptr;
    ReadAheadFolder* NextChild = nullptr;
};

// The stage as the walk reads it without the lock, and as every change of it is made.
inline ReadAheadFolder::Stage StageOf(ReadAheadFolder& folder) {
    return std::atomic_ref<ReadAheadFolder::Stage>(folder.Now).load(std::memory_order_acquire);
}
inline void SetStage(ReadAheadFolder& folder, ReadAheadFolder::Stage stage) {
    std::atomic_ref<ReadAheadFolder::Stage>(folder.Now).store(stage, std::memory_order_release);
}

// What a record counts against the memory budget while it lives.
inline std::size_t RecordBytes(const ReadAheadFolder& folder) {
    return sizeof(ReadAheadFolder) + folder.Name.capacity();
}

// What a thread frees once it has let go of the lock: descriptors and listings given up
// under it are closed and freed outside it.
struct Trash {
    std::vector<HostFd> Fds;
    std::vector<std::unique_ptr<FolderListing>> Listings;
    void Empty() {
        Fds.clear();
        Listings.clear();
    }
    [[nodiscard]] bool IsEmpty() const { return Fds.empty() && Listings.empty(); }
    // Moves all it holds into another.
    void PassTo(Trash& other) {
        for (HostFd& fd : Fds) other.Fds.push_back(std::move(fd));
        for (std::unique_ptr<FolderListing>& listing : Listings) other.Listings.push_back(std::move(listing));
        Fds.clear();
        Listings.clear();
    }
};

// Records handed out in blocks and kept for reuse (a name keeps its room): a walk makes
// and frees one per folder without the heap. Used under the read-ahead's lock only. A record
// comes back as it was left, and is cleared by whoever takes it (a worker, once it has let
// go of the lock; the walk, which puts back most, never clears one).
class FolderPool {
public:
    // A record to Clear before use.
    ReadAheadFolder* Take() {
        if (free_.empty()) {
            blocks_.push_back(std::make_unique<ReadAheadFolder[]>(BlockSize));
            ReadAheadFolder* block = blocks_.back().get();
            for (std::size_t i = BlockSize; i > 0; --i) free_.push_back(&block[i - 1]);
        }
        ReadAheadFolder* folder = free_.back();
        free_.pop_back();
        return folder;
    }
    ReadAheadFolder* Get() {
        ReadAheadFolder* folder = Take();
        Clear(*folder);
        return folder;
    }
    // Its descriptor and listing have gone already.
    void Put(ReadAheadFolder* folder) { free_.push_back(folder); }
    // As Get gives it (a name keeps its room).
    static void Clear(ReadAheadFolder& folder) {
        std::string name = std::move(folder.Name);
        folder = ReadAheadFolder{};
        folder.Name = std::move(name);
        folder.Name.clear();
    }

private:
    static constexpr std::size_t BlockSize = 256;
    std::vector<std::unique_ptr<ReadAheadFolder[]>> blocks_;
    std::vector<ReadAheadFolder*> free_;
};

}  // namespace platform::dos
