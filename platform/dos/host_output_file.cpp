// Writing a file without side effects: new files unnamed until complete, existing files in
// place with their space reserved before the old content is overwritten.
#include "platform/dos/host_output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/link_walk.hpp"

namespace platform {
namespace {

// Walks hostPath from "/" with links followed by the sticky-folder rule, to the folder that
// holds the file and its name there.
int WalkToTarget(const std::string& hostPath, dos::WalkedPath& target) {
    if (hostPath.empty() || hostPath.front() != '/') return ENOENT;  // resolved paths are absolute
    const dos::HostFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) return errno;
    return dos::WalkPath(root.Get(), "/", dos::SplitHost(hostPath), 0, dos::LinkRule::StickyProtected,
                         target);
}

// A name that exists must be a regular file to be written: a folder cannot be, and a
// device, FIFO or socket would take the data somewhere else than a file.
int RegularFileOnly(int entryFd, struct stat& info) {
    if (::fstat(entryFd, &info) != 0) return errno;
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : EACCES;
}

int WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        if (wrote == 0) return ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

int WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        if (wrote == 0) return ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// fsync, where the file has a disk to be flushed to.
int Sync(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL) return errno;
    return 0;
}

// Disk space for the whole new content, taken before the old content is touched: on a full
// disk, over a quota or past the file-size limit the file stays as it was. A filesystem
// that cannot reserve space is written without (the old content is then at risk).
int ReserveSpace(int fd, off_t size) {
    if (size == 0) return 0;
    struct stat before {};
    if (::fstat(fd, &before) != 0) return errno;
    int result = 0;
    do {
        result = ::fallocate(fd, 0, 0, size);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    const int error = errno;
    if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) return 0;
    // A reservation that failed half way may have made the file longer: give it back its size.
    struct stat after {};
    if (::fstat(fd, &after) == 0 && after.st_size != before.st_size) {
        [[maybe_unused]] const int ignored = ::ftruncate(fd, before.st_size);
    }
    return error;
}

// Gives an unnamed file its name; fails with EEXIST when the name was taken meanwhile.
int LinkUnnamed(int fd, int folderFd, const std::string& name) {
    if (::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // AT_EMPTY_PATH needs a capability most users lack; /proc reaches the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

}  // namespace

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::Close() {
    if (fd_ < 0) return 0;
    const int result = ::close(Release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

HostOutputFile::~HostOutputFile() {
    // Only a file this object created under its name is removed; an unnamed one goes with
    // its descriptor, an existing one was not touched before the commit.
    if (kind_ == Kind::CreatedNamed) ::unlinkat(folder_.Get(), name_.c_str(), 0);
}

int HostOutputFile::CheckTarget(const std::string& hostPath) {
    dos::WalkedPath target;
    if (const int error = WalkToTarget(hostPath, target); error != 0) return error;
    struct stat info {};
    return target.Entry.IsOpen() ? RegularFileOnly(target.Entry.Get(), info) : 0;
}

int HostOutputFile::Open(const std::string& hostPath) {
    dos::WalkedPath target;
    if (const int error = WalkToTarget(hostPath, target); error != 0) return error;
    folder_ = std::move(target.Folder);
    name_ = std::move(target.Name);
    if (!target.Entry.IsOpen()) return CreateNew();
    struct stat seen {};
    if (const int error = RegularFileOnly(target.Entry.Get(), seen); error != 0) return error;
    // Non-blocking and never through a link, so that a name swapped for a FIFO or a link
    // since it was looked at cannot make the open wait or lead elsewhere; the file opened
    // must be the one looked at.
    UniqueFd fd(
        ::openat(folder_.Get(), name_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) return errno;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) return errno;
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) return EACCES;
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    kind_ = Kind::Existing;
    fd_ = std::move(fd);
    return 0;
}

int HostOutputFile::CreateNew() {
    UniqueFd fd(::openat(folder_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.Valid()) {
        fd_ = std::move(fd);
        kind_ = Kind::Unnamed;
        return 0;
    }
    // A filesystem without unnamed files (EISDIR from kernels that predate them).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    return CreateNamed();
}

int HostOutputFile::CreateNamed() {
    UniqueFd fd(
        ::openat(folder_.Get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.Valid()) return errno;
    fd_ = std::move(fd);
    kind_ = Kind::CreatedNamed;
    return 0;
}

int HostOutputFile::Commit(std::string_view content) {
    int error = 0;
    switch (kind_) {
        case Kind::Closed:
            return EBADF;
        case Kind::Unnamed:
            error = CommitUnnamed(content);
            break;
        case Kind::CreatedNamed:
            error = CommitCreatedNamed(content);
            break;
        case Kind::Existing:
            error = CommitExisting(content);
            break;
    }
    // A file created under its name and not complete stays marked for removal.
    if (kind_ == Kind::CreatedNamed) return error;
    const int closeError = fd_.Close();
    kind_ = Kind::Closed;
    return error != 0 ? error : closeError;
}

int HostOutputFile::CommitUnnamed(std::string_view content) {
    const int fd = fd_.Get();
    if (const int error = WriteAll(fd, content); error != 0) return error;
    // Flushed before it is named, so the name never stands for a file still incomplete.
    if (const int error = Sync(fd); error != 0) return error;
    const int error = LinkUnnamed(fd, folder_.Get(), name_);
    if (error == 0 || error == EEXIST) return error;
    // No way to name it (no /proc): write it again under its name.
    fd_.Reset();
    if (const int createError = CreateNamed(); createError != 0) return createError;
    return CommitCreatedNamed(content);
}

int HostOutputFile::CommitCreatedNamed(std::string_view content) {
    int error = WriteAll(fd_.Get(), content);
    if (error == 0) error = Sync(fd_.Get());
    if (const int closeError = fd_.Close(); error == 0) error = closeError;
    if (error == 0) kind_ = Kind::Closed;  // committed: the destructor keeps it
    return error;
}

int HostOutputFile::CommitExisting(std::string_view content) {
    const int fd = fd_.Get();
    const auto size = static_cast<off_t>(content.size());
    if (const int error = ReserveSpace(fd, size); error != 0) return error;
    if (const int error = WriteAllAt(fd, content, 0); error != 0) return error;
    if (::ftruncate(fd, size) != 0) return errno;
    return Sync(fd);
}

}  // namespace platform
