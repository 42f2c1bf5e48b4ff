// The walk alone as its own listing source: each folder opened relative to the folder that
// listed it as the walk goes in, and read whole when the walk enumerates it.
#include <fcntl.h>

#include <cerrno>

#include "platform/dos/listing_source.hpp"
#include "platform/dos/read_ahead.hpp"

namespace platform::dos {

int OpenListedFolder(int parentFd, const ListedFolder& folder, HostFd& out) {
    const int fd = OpenFolderInDrive(parentFd, folder.Name.c_str(), O_PATH);
    if (fd >= 0) {
        out.Reset(fd);
        return DosOk;
    }
    if (errno == ENOSYS) return OpenChildFolder(parentFd, folder.Name.c_str(), &folder.Identity, out);
    // A mount point or a link where the folder was: not the folder listed.
    return errno == EXDEV ? DosPathNotFound : FolderOpenFailure(errno);
}

EnteredFolder WalkAlone::Enter(const WalkFolder& parent, const ListedFolder& folder) {
    EnteredFolder entered;
    entered.Code = OpenListedFolder(parent.Fd, folder, entered.Own);
    return entered;
}

int WalkAlone::Listing(const WalkFolder& folder, std::unique_ptr<FolderListing>& listing) {
    if (const int failure = reader_.OpenAt(folder.Fd, "."); failure != 0) return FolderOpenFailure(failure);
    const FolderFacts facts = WalkFolderFacts(reader_.Fd(), *folder.Host, plan_.DriveDevice, folder.Identity,
                                              plan_.IdentityFromListing);
    listing = std::make_unique<FolderListing>();
    ReadFolderListing(reader_, facts, nullptr, nullptr, *listing);
    reader_.Close();
    AfterReading(*folder.Host);
    FolderListed(*folder.Host);
    return DosOk;
}

}  // namespace platform::dos
