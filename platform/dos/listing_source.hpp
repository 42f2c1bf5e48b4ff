// Internal to the find service: where a walk's folders and their listings come from. The
// folder walk goes through this alone; two kinds stand behind it: the walk alone (each
// folder opened and read as the walk goes in) and the read-ahead (a bounded window of the
// folders next in the walk's order, read beforehand by workers). Both give the same
// folders, listings and codes, in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"

namespace platform::dos {

struct ReadAheadFolder;

// What the walk tells its source about itself, once.
struct WalkPlan {
    std::uint64_t DriveDevice = 0;
    bool IdentityFromListing = false;  // as in FolderFacts
};

// A folder the walk stands in, as its source sees it.
struct WalkFolder {
    int Fd = -1;                        // a descriptor of it (any mode)
    const std::string* Host = nullptr;  // its host path
    FolderIdentity Identity;            // as it was listed
    ReadAheadFolder* Node = nullptr;    // its place in a read-ahead, if it has one
};

// What going into a folder gave.
struct EnteredFolder {
    // 0, or the failure of the folder's open (3: its name no longer names the folder
    // listed; 4: no descriptor to be had, even after the source gave back its own).
    int Code = DosOk;
    HostFd Own;         // the walk's own descriptor of it, when the walk opened it
    int Borrowed = -1;  // or the source's, open until the walk leaves the folder
    ReadAheadFolder* Node = nullptr;
    // Its listing when the source has it already (empty when the folder cannot be read:
    // the walk's Listing call then tells why).
    std::unique_ptr<FolderListing> Listing;
};

class ListingSource {
public:
    ListingSource() = default;
    virtual ~ListingSource() = default;
    ListingSource(const ListingSource&) = delete;
    ListingSource& operator=(const ListingSource&) = delete;

    // Goes into a listed subfolder of the folder the walk stands in.
    virtual EnteredFolder Enter(const WalkFolder& parent, const ListedFolder& folder) = 0;
    // The listing of the folder the walk stands in: 0 or the code of a folder that cannot
    // be read (4 as for Enter).
    virtual int Listing(const WalkFolder& folder, std::unique_ptr<FolderListing>& listing) = 0;
    // The walk is done with a folder.
    virtual void Leave(ReadAheadFolder* /*node*/) {}
    // One of the walk's own opens found the process's descriptors used up: gives back those
    // the source holds (deepest: the walk's deepest folder it has a place for). True when
    // it did, and the open is worth one more try.
    virtual bool GiveWay(ReadAheadFolder* /*deepest*/) { return false; }
    // A listing the walk has enumerated, to be reused or freed.
    virtual void GiveBack(std::unique_ptr<FolderListing> /*listing*/) {}
    // Nothing more is read ahead; the walk goes on as if alone.
    virtual void Stop() {}
};

// The walk alone: each folder opened when the walk goes in (in the drive, never through a
// link, and only while its name names the folder listed) and read when it is enumerated.
class WalkAlone final : public ListingSource {
public:
    explicit WalkAlone(const WalkPlan& plan) : plan_(plan) {}
    EnteredFolder Enter(const WalkFolder& parent, const ListedFolder& folder) override;
    int Listing(const WalkFolder& folder, std::unique_ptr<FolderListing>& listing) override;

private:
    WalkPlan plan_;
    DirectoryReader reader_;  // its buffer serves every folder in turn
};

// Opens a listed subfolder as a path handle: kept in the parent's mount and off every link
// by the open itself where the host can, otherwise checked against the listing's identity.
int OpenListedFolder(int parentFd, const ListedFolder& folder, HostFd& out);

}  // namespace platform::dos
