// Host directory entries in DOS terms, and whole folders read into listings.
#include "platform/dos/folder_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/link_walk.hpp"
#include "platform/dos/read_ahead_tuning.hpp"

namespace platform {

namespace {
std::atomic<MatchLinePreparer> Preparer{nullptr};  // owner: folder_listing (set by the walk)
}  // namespace

void PrepareMatchLinesWith(MatchLinePreparer preparer) {
    Preparer.store(preparer, std::memory_order_release);
}

}  // namespace platform

namespace platform::dos {
namespace {

// The prepared line of a match, kept in the listing.
void PrepareLine(MatchLinePreparer preparer, std::string_view name, ListedEntry& entry,
                 FolderListing& listing) {
    char line[MaxPreparedLine];
    std::size_t dateAt = 0;
    const std::size_t length = preparer(line, name, entry.Facts.Size, entry.Facts.Attributes, dateAt);
    if (length == 0 || length > MaxPreparedLine) return;
    entry.LineAt = static_cast<std::uint32_t>(listing.Lines.size());
    entry.LineSize = static_cast<std::uint8_t>(length);
    entry.LineDateAt = static_cast<std::uint8_t>(std::min<std::size_t>(dateAt, 0xFF));
    listing.Lines.append(line, length);
}

std::uint8_t HiddenBit(const char* name) { return name[0] == '.' ? AttrHidden : 0; }

void Keep(const EntryStatus& status, EntryFacts& facts) {
    facts.DetailsKnown = true;
    // A directory entry carries no size, as the DOS find service gives 0 for one.
    facts.Size = S_ISDIR(status.Mode) ? 0 : status.Size;
    facts.ModifiedAt = status.ModifiedAt;
    facts.Identity = status.Identity;
}

// Another filesystem, or another mount of the same one (a bind mount): the host's mount id
// tells, or, on hosts that give none, the mount table read at start.
bool IsMountPoint(const FolderFacts& folder, const char* name, const EntryStatus& status) {
    if (folder.KnowDriveDevice && status.Identity.Device != folder.DriveDevice) return true;
    if (status.Identity.MountId != 0) {
        return folder.Identity.MountId != 0 && status.Identity.MountId != folder.Identity.MountId;
    }
    return IsListedMountPoint(JoinHost(folder.Host, name));
}

// A symbolic link is never a directory. One to a regular file inside the drive is that
// file; one to a folder takes no room (size 0, as a folder); any other (dangling, to a
// device, out of the drive) is a system entry with the link's own size and date.
void ClassifyLink(const FolderFacts& folder, const char* name, const EntryStatus* linkStatus,
                  EntryFacts& facts) {
    const std::uint8_t hidden = HiddenBit(name);
    EntryStatus target;
    const bool reached = StatEntry(folder.Fd, name, false, target);
    if (reached && S_ISREG(target.Mode) && StatLinkInsideDrive(folder.Fd, folder.Host, name, target) &&
        S_ISREG(target.Mode)) {
        facts.FollowLink = true;
        ClassifyFromStatus(folder, name, target, facts);
        return;
    }
    facts.Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
    if (reached && S_ISDIR(target.Mode)) {
        EntryStatus own;
        if (linkStatus != nullptr) own = *linkStatus;
        if (linkStatus != nullptr || StatEntry(folder.Fd, name, true, own)) Keep(own, facts);
        facts.DetailsKnown = true;
        facts.Size = 0;
    } else if (linkStatus != nullptr) {
        Keep(*linkStatus, facts);
    }
    facts.Identity = {};  // never a folder to enter
}

}  // namespace

void ClassifyFromStatus(const FolderFacts& folder, const char* name, const EntryStatus& status,
                        EntryFacts& facts) {
    const std::uint8_t hidden = HiddenBit(name);
    if (S_ISDIR(status.Mode)) {
        const std::uint8_t mount = IsMountPoint(folder, name, status) ? AttrSystem : 0;
        facts.Attributes = static_cast<std::uint8_t>(AttrDirectory | hidden | mount);
    } else if (S_ISREG(status.Mode)) {
        facts.Attributes =
            static_cast<std::uint8_t>(AttrArchive | hidden | ((status.Mode & 0222) == 0 ? AttrReadOnly : 0));
    } else {
        facts.Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
    }
    Keep(status, facts);
}

void ClassifyEntry(const FolderFacts& folder, const char* name, unsigned char type, std::uint64_t inode,
                   EntryFacts& facts) {
    facts = {};
    const std::uint8_t hidden = HiddenBit(name);
    switch (type) {
        case DT_REG:
            facts.Attributes = static_cast<std::uint8_t>(AttrArchive | hidden);
            facts.ReadOnlyKnown = false;
            return;
        case DT_LNK:
            ClassifyLink(folder, name, nullptr, facts);
            return;
        case DT_DIR:
            if (folder.IdentityFromListing &&
                !(folder.MayHoldMountPoints && IsListedMountPoint(JoinHost(folder.Host, name)))) {
                // A mount made since the table was read shows when the folder is opened (another
                // mount id, or the open's own refusal to cross it) and is not entered.
                facts.Attributes = static_cast<std::uint8_t>(AttrDirectory | hidden);
                facts.Identity = {folder.Identity.Device, inode, folder.Identity.MountId};
                return;
            }
            [[fallthrough]];
        case DT_UNKNOWN: {
            EntryStatus status;
            if (!StatEntry(folder.Fd, name, true, status)) {
                facts.Attributes =
                    static_cast<std::uint8_t>((type == DT_DIR ? AttrDirectory : AttrSystem) | hidden);
                facts.DetailsKnown = true;  // size 0, earliest date, an identity that matches nothing
                return;
            }
            if (S_ISLNK(status.Mode)) {
                ClassifyLink(folder, name, &status, facts);
            } else {
                ClassifyFromStatus(folder, name, status, facts);
            }
            return;
        }
        default:  // FIFO, socket, device
            facts.Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
            return;
    }
}

void FetchEntryDetails(int folderFd, const char* name, EntryFacts& facts) {
    if (facts.DetailsKnown && facts.ReadOnlyKnown) return;
    const bool wasKnown = facts.DetailsKnown;
    facts.DetailsKnown = true;
    EntryStatus status;
    if (folderFd < 0 || !StatEntry(folderFd, name, !facts.FollowLink, status)) {
        facts.ReadOnlyKnown = true;
        return;
    }
    if (!wasKnown) Keep(status, facts);
    if (!facts.ReadOnlyKnown) {
        facts.ReadOnlyKnown = true;
        if ((status.Mode & 0222) == 0) facts.Attributes |= AttrReadOnly;
    }
}

ListingRest::ListingRest() = default;
ListingRest::~ListingRest() = default;

bool ReadFolderListing(DirectoryReader& reader, const FolderFacts& folder, const DosPattern* detailsFor,
                       const std::atomic<bool>* stop, FolderListing& listing) {
    std::string_view name;
    unsigned char type = 0;
    const MatchLinePreparer preparer =
        detailsFor != nullptr ? Preparer.load(std::memory_order_acquire) : nullptr;
    while (listing.Entries.size() < tuning::ListingPartEntries && reader.Next(name, type)) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        ListedEntry entry;
        entry.NameAt = static_cast<std::uint32_t>(listing.Names.size());
        entry.NameSize = static_cast<std::uint32_t>(name.size());
        const bool matches = detailsFor != nullptr && MatchesDosPattern(*detailsFor, name);
        if (detailsFor != nullptr && type == DT_LNK && !matches) {
            // What a link is takes up to six calls (on a network filesystem, as many round
            // trips), and a search never takes one it does not match.
            entry.Facts.Attributes = static_cast<std::uint8_t>(AttrSystem | HiddenBit(name.data()));
            entry.Facts.LinkUnread = true;
        } else {
            // The name in the reader's buffer ends with NUL: it serves the stats as it is.
            ClassifyEntry(folder, name.data(), type, reader.LastInode(), entry.Facts);
        }
        if (detailsFor != nullptr) {
            if (matches) {
                entry.Facts.MatchesListingPattern = true;
                if (entry.Facts.Attributes != AttrDirectory) {
                    FetchEntryDetails(folder.Fd, name.data(), entry.Facts);
                    if (preparer != nullptr) PrepareLine(preparer, name, entry, listing);
                }
            }
            if (entry.Facts.MatchesListingPattern || (entry.Facts.Attributes & AttrDirectory) != 0)
                listing.Searched.push_back(static_cast<std::uint32_t>(listing.Entries.size()));
        }
        listing.Names.append(name);
        listing.Names.push_back('\0');
        listing.Entries.push_back(entry);
    }
    listing.Prematched = detailsFor != nullptr;
    if (detailsFor != nullptr) listing.MatchedFor = *detailsFor;
    const int failure = reader.Error();
    listing.EndCode = failure != 0 ? DosReadErrorFromErrno(failure) : DosNoMoreFiles;
    if (listing.Entries.size() >= tuning::ListingPartEntries && !listing.Rest) {
        // (The next part may turn out empty: the reading stopped before it knew.)
        auto rest = std::make_unique<ListingRest>();
        rest->Host.assign(folder.Host);
        rest->Facts = folder;
        rest->Facts.Fd = -1;
        rest->Facts.Host = rest->Host;
        rest->Offset = reader.LastOffset();
        rest->Prematched = listing.Prematched;
        rest->MatchedFor = listing.MatchedFor;
        listing.Rest = std::move(rest);
    }
    return stop == nullptr || !stop->load(std::memory_order_relaxed);
}

int ReadListingRest(FolderListing& listing, int folderFd) {
    ListingRest& rest = *listing.Rest;
    listing.Names.clear();
    listing.Lines.clear();
    listing.Entries.clear();
    listing.Searched.clear();
    if (!rest.Reader) {
        auto reader = std::make_unique<DirectoryReader>();
        int failure = reader->OpenAt(folderFd, ".");
        if (failure == 0) failure = reader->Seek(rest.Offset);
        if (failure != 0) return failure;
        rest.Reader = std::move(reader);
        rest.Facts.Fd = rest.Reader->Fd();
    }
    ReadFolderListing(*rest.Reader, rest.Facts, rest.Prematched ? &rest.MatchedFor : nullptr, nullptr,
                      listing);
    if (listing.Entries.size() < tuning::ListingPartEntries) listing.Rest.reset();  // the end was read
    return 0;
}

FolderFacts WalkFolderFacts(int fd, std::string_view host, std::uint64_t driveDevice,
                            const FolderIdentity& identity, bool identityFromListing) {
    FolderFacts facts;
    facts.Fd = fd;
    facts.Host = host;
    facts.DriveDevice = driveDevice;
    facts.KnowDriveDevice = true;
    facts.Identity = identity;
    facts.IdentityFromListing = identityFromListing;
    facts.MayHoldMountPoints = FolderMayHoldMountPoints(host);
    return facts;
}

}  // namespace platform::dos
