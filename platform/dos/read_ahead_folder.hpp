// Internal to the read-ahead: one folder of the tree a walk will go into, what its reading
// gave, and the order in which folders are read (the walk's own).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"

namespace platform::dos {

struct ReadAheadFolder;

// A folder's descriptor, counted among the read-ahead's open ones until it is closed: a
// folder given up stays open until the thread that frees it gets to it.
class CountedFolderFd {
public:
    CountedFolderFd() = default;
    ~CountedFolderFd() { Reset(); }
    CountedFolderFd(const CountedFolderFd&) = delete;
    CountedFolderFd& operator=(const CountedFolderFd&) = delete;
    void Hold(HostFd fd, std::atomic<int>& openCount) {
        Reset();
        if (!fd.IsOpen()) return;
        fd_ = std::move(fd);
        count_ = &openCount;
        count_->fetch_add(1, std::memory_order_relaxed);
    }
    void Reset() {
        if (count_ == nullptr) return;
        fd_.Reset();
        count_->fetch_sub(1, std::memory_order_relaxed);
        count_ = nullptr;
    }
    [[nodiscard]] int Get() const { return fd_.Get(); }
    [[nodiscard]] bool IsOpen() const { return fd_.IsOpen(); }

private:
    HostFd fd_;
    std::atomic<int>* count_ = nullptr;
};

// Pre-order: a folder before its subfolders, and each subfolder's tree before the next one.
struct EarlierInWalk {
    bool operator()(const ReadAheadFolder* a, const ReadAheadFolder* b) const;
};

// The folders not taken for reading yet, earliest in the walk first. Its nodes come from a
// pool of its own, used only under the read-ahead's lock: no thread frees into another
// thread's heap while it holds the lock.
using PendingFolders = std::pmr::set<ReadAheadFolder*, EarlierInWalk>;

struct ReadAheadFolder {
    enum class Stage { Pending, Reading, Read };

    ReadAheadFolder* Parent = nullptr;
    std::size_t IndexInParent = 0;
    std::vector<std::uint32_t> Position;  // child positions from the root: the walk's order
    std::string Host;
    std::string Name;
    FolderIdentity Expected;  // as the parent's listing gave it

    // Read only once every result below is in place: the walk may then take them without
    // the lock (nothing a worker writes changes afterwards).
    std::atomic<Stage> Now{Stage::Pending};
    // Its place among the pending folders while it is one: taken out without a search.
    bool InPending = false;
    PendingFolders::iterator PendingAt;
    bool Dropped = false;  // no longer wanted; freed once nobody reads in it
    int Readers = 0;       // threads reading it now (the walk may read a late worker's too)
    // Readings of its subfolders now: they open relative to its descriptor and read its
    // facts, so it is not freed before they end, even when they were dropped apart from it.
    int ReadersBelow = 0;
    std::int64_t ReadingSince = 0;  // when it was taken for reading (steady clock, ns)
    bool Entered = false;
    bool Taken = false;
    int OpenCode = 0;    // 0, or the failure of the folder's open
    int ReadCode = 0;    // the folder opened only as a path: the failure of its reading
    CountedFolderFd Fd;  // kept until the folder is freed: its subfolders open relative to it
    FolderIdentity Seen;
    std::unique_ptr<FolderListing> Listing;
    std::size_t ListingCharge = 0;
    std::vector<std::unique_ptr<ReadAheadFolder>> Children;
    std::size_t NextChild = 0;  // the walk's place among the children
};

inline bool EarlierInWalk::operator()(const ReadAheadFolder* a, const ReadAheadFolder* b) const {
    return a->Position < b->Position;
}

// What a folder's own record counts against the memory budget.
inline std::size_t NodeCharge(const ReadAheadFolder& folder) {
    return sizeof(ReadAheadFolder) + folder.Host.capacity() + folder.Name.capacity() +
           folder.Position.capacity() * sizeof(std::uint32_t);
}

}  // namespace platform::dos
