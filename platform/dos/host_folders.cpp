// Host folders opened one name at a time from a drive's root, never through a symbolic
// link: the one place where an entry's kept host path becomes an open folder, for paths
// of any length and for folders that may have been swapped for links since they were seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_state.hpp"
#include "platform/dos/link_walk.hpp"

namespace platform::dos {
namespace {

constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

int FolderOpenFailure(int hostErrno) {
    int code = DosErrorFromErrno(hostErrno);
    return code == DosFileNotFound ? DosPathNotFound : code;
}

bool SameFolder(const FolderIdentity& expected, const FolderIdentity& seen) {
    bool sameMount = expected.MountId == 0 || seen.MountId == 0 || expected.MountId == seen.MountId;
    return seen.Device == expected.Device && seen.Inode == expected.Inode && sameMount;
}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
    if (this != &other) {
        Reset(other.fd_);
        other.fd_ = -1;
    }
    return *this;
}

void HostFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool StatEntry(int dirFd, const char* name, bool noFollow, EntryStatus& status) {
    struct statx info {};
    int flags =
        AT_STATX_SYNC_AS_STAT | (noFollow ? AT_SYMLINK_NOFOLLOW : 0) | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0) return false;
    status.Mode = info.stx_mode;
    status.Size = static_cast<std::int64_t>(info.stx_size);
    status.ModifiedAt = static_cast<std::int64_t>(info.stx_mtime.tv_sec);
    status.Identity.Device = makedev(info.stx_dev_major, info.stx_dev_minor);
    status.Identity.Inode = info.stx_ino;
    status.Identity.MountId = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
    return true;
}

int OpenChildFolder(int parentFd, const char* name, const FolderIdentity* expected, HostFd& out) {
    // With O_PATH and O_NOFOLLOW a link would open as the link itself; the type test
    // below turns it away like any other entry that is no folder.
    HostFd folder(::openat(parentFd, name, FolderFlags | O_NOFOLLOW));
    if (!folder.IsOpen()) return FolderOpenFailure(errno);
    EntryStatus status;
    if (!StatEntry(folder.Get(), "", true, status)) return FolderOpenFailure(errno);
    if (!S_ISDIR(status.Mode)) return DosPathNotFound;
    if (expected != nullptr && !SameFolder(*expected, status.Identity)) return DosPathNotFound;
    out = std::move(folder);
    return DosOk;
}

int OpenHostFolder(std::string_view hostFolder, HostFd& out) {
    std::vector<std::string> rest;
    Drive* drive = DriveHolding(hostFolder, &rest);
    std::string start = drive != nullptr ? drive->Mapping.HostFolder : std::string(hostFolder);
    HostFd folder(::open(start.c_str(), FolderFlags));
    if (!folder.IsOpen()) return FolderOpenFailure(errno);
    if (drive == nullptr) {
        out = std::move(folder);
        return DosOk;
    }
    for (const std::string& name : rest) {
        if (name == "..") return DosPathNotFound;  // kept paths never go up
        HostFd child;
        if (int error = OpenChildFolder(folder.Get(), name.c_str(), nullptr, child); error != DosOk)
            return error;
        folder = std::move(child);
    }
    out = std::move(folder);
    return DosOk;
}

bool SplitHostPath(std::string_view hostPath, std::string& folder, std::string& name) {
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.remove_suffix(1);
    std::size_t slash = hostPath.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == hostPath.size()) return false;
    folder.assign(slash == 0 ? std::string_view("/") : hostPath.substr(0, slash));
    name.assign(hostPath.substr(slash + 1));
    return true;
}

int OpenHostFile(std::string_view hostPath, int flags, int* error) {
    int failure = 0;
    const int fd = OpenInsideDrive(hostPath, flags, &failure);
    // A link that leads out of the drive is a file that cannot be opened.
    *error = fd < 0 ? DosReadErrorFromErrno(failure == EXDEV ? EACCES : failure) : DosOk;
    return fd;
}

}  // namespace platform::dos
