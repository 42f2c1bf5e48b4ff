// Internal to the find service: what one host directory entry is in DOS terms (its
// attributes, and size and time when fetched), and a whole folder read at once into a
// listing that find next then replays. Reading a listing touches nothing but the host
// directory, so it may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"

namespace platform::dos {

class DirectoryReader;

// The folder whose entries are classified.
struct FolderFacts {
    int Fd = -1;                    // an open descriptor of the folder, for stats of its entries
    std::string_view Host;          // its host path
    std::uint64_t DriveDevice = 0;  // a directory on another device is a mount point
    bool KnowDriveDevice = false;
    FolderIdentity Identity;  // of the folder itself; MountId 0: not known
    // A subfolder's identity may be taken from the listing, without a stat, and the mount
    // table read at start tells the mount points: the host gives each directory entry the
    // inode of the folder itself (the common local filesystems), or the walk's open of the
    // folder itself keeps to the mount and off every link (openat2), so that what the
    // listing's inode stands for is never checked against a stat.
    bool IdentityFromListing = false;
    bool MayHoldMountPoints = true;  // the mount table lists a mount point in this folder
};

// One entry as the find service delivers it.
struct EntryFacts {
    std::uint8_t Attributes = 0;
    bool ReadOnlyKnown = true;           // false: a plain file's permission bits were not read yet
    bool FollowLink = false;             // size and time are those of the link's target
    bool DetailsKnown = false;           // size and time read (or known to be unreadable)
    bool MatchesListingPattern = false;  // the name matches the pattern its listing was read for
    // A link its listing did not look through (it matched no pattern the listing was read
    // for): never a directory, and its attributes are read once an enumeration delivers it.
    bool LinkUnread = false;
    std::int64_t Size = 0;
    std::int64_t ModifiedAt = 0;
    FolderIdentity Identity;  // of a directory, as listed
};

// Decides the attributes of a listed entry from its type, with a stat only where the type
// alone cannot tell (links, unknown types, folders when the listing's inode is no proof).
void ClassifyEntry(const FolderFacts& folder, const char* name, unsigned char type, std::uint64_t inode,
                   EntryFacts& facts);
// The attributes of an entry whose status was read (no link followed).
void ClassifyFromStatus(const FolderFacts& folder, const char* name, const EntryStatus& status,
                        EntryFacts& facts);
// Size and time (and a plain file's read-only bit) on first use; an entry gone since it was
// listed keeps size 0 and the earliest date.
void FetchEntryDetails(int folderFd, const char* name, EntryFacts& facts);

// False when no mount point of the mount table lies directly in the folder, so that its
// subfolders need no lookup in the table.
bool FolderMayHoldMountPoints(std::string_view hostFolder);

// The facts of a folder of a walk, open at fd, on a drive whose device is known.
FolderFacts WalkFolderFacts(int fd, std::string_view host, std::uint64_t driveDevice,
                            const FolderIdentity& identity, bool identityFromListing);

// Where a folder read in parts goes on: the next part is read by the walk's thread as the
// enumeration reaches it, with the facts and pattern of the first.
struct ListingRest {
    ListingRest();
    ~ListingRest();
    ListingRest(const ListingRest&) = delete;
    ListingRest& operator=(const ListingRest&) = delete;
    std::string Host;                         // the folder's host path (Facts.Host views it)
    FolderFacts Facts;                        // Fd: the reader's, once it is open
    std::int64_t Offset = 0;                  // where the reading goes on, until Reader is open
    std::unique_ptr<DirectoryReader> Reader;  // open from the second part on
    bool Prematched = false;
    DosPattern MatchedFor;
};

struct ListedEntry {
    std::uint32_t NameAt = 0;  // in FolderListing::Names, ended by NUL
    std::uint32_t NameSize = 0;
    std::uint32_t LineAt = 0;     // a match's prepared display line, in FolderListing::Lines
    std::uint8_t LineSize = 0;    // 0: none
    std::uint8_t LineDateAt = 0;  // where its date goes
    EntryFacts Facts;
};

// Every entry of one folder in the host's order, and how its reading ended.
struct FolderListing {
    std::string Names;
    std::string Lines;  // the matches' prepared display lines (MatchLinePreparer)
    std::vector<ListedEntry> Entries;
    // Read for a pattern: the entries a search takes (directories, and the names that match),
    // so that its thread never touches the others.
    std::vector<std::uint32_t> Searched;
    int EndCode = DosNoMoreFiles;  // after the last entry: 18, or the code of a failed read
    // Read for a pattern (by a worker, which matched every name on its thread): each
    // entry's MatchesListingPattern tells for that pattern.
    bool Prematched = false;
    DosPattern MatchedFor;
    // Set when the folder goes on past these entries (EndCode then tells nothing yet).
    std::unique_ptr<ListingRest> Rest;

    [[nodiscard]] std::string_view NameOf(const ListedEntry& entry) const {
        return {Names.data() + entry.NameAt, entry.NameSize};
    }
    [[nodiscard]] std::size_t Bytes() const {
        return sizeof(FolderListing) + Names.capacity() + Lines.capacity() +
               Entries.capacity() * sizeof(ListedEntry) + Searched.capacity() * sizeof(std::uint32_t) +
               (Rest ? sizeof(ListingRest) + Rest->Host.capacity() : 0);
    }
};

// Reads the folder the reader has open (left open) into the listing, classifying each entry
// and fetching size and time for those the caller will need: entries that match detailsFor
// (when given) and are no plain directory, which also get their display line prepared
// (PrepareMatchLinesWith); with detailsFor, every entry notes whether it matches. At most
// one part of a large folder: the listing's Rest then tells where it goes on. With
// detailsFor, Searched indexes the directories and the matches. False when
// stop was raised meanwhile.
bool ReadFolderListing(DirectoryReader& reader, const FolderFacts& folder, const DosPattern* detailsFor,
                       const std::atomic<bool>* stop, FolderListing& listing);
// The next part of a listing that has a Rest, in place of its entries (folderFd: a
// descriptor of the folder, any mode); the Rest goes once the folder's end is read. 0, or
// the errno of the folder's open for the second part (no entries then, the Rest kept).
int ReadListingRest(FolderListing& listing, int folderFd);

}  // namespace platform::dos
