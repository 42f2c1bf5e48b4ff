// Writing a file without side effects: new files unnamed until complete, existing files in
// place with their space reserved before the old content is overwritten. Content is
// written as it comes, so that a file of any size takes little memory.
#include "platform/dos/host_output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

// Copies the first size bytes of from to the start of to, in the kernel where it can, else
// through a bounded buffer.
int CopyContent(int from, int to, off_t size) {
    off_t in = 0;
    off_t out = 0;
    while (in < size) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - in), 0);
        if (copied > 0) continue;
        if (copied < 0 && errno == EINTR) continue;
        if (copied == 0) return EIO;  // the gathered file is shorter than what was written to it
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return errno;
        break;  // no copy in the kernel between these two: by hand from where it stopped
    }
    std::string buffer(std::size_t{1} << 18, '\0');
    while (in < size) {
        const ssize_t got =
            ::pread(from, buffer.data(),
                    std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size - in)), in);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;
        if (const int error = WriteAllAt(to, {buffer.data(), static_cast<std::size_t>(got)}, out); error != 0)
            return error;
        in += got;
        out += got;
    }
    return 0;
}

// Appends the first size bytes of fd to text.
int ReadBack(int fd, off_t size, std::string& text) {
    const std::size_t start = text.size();
    text.resize(start + static_cast<std::size_t>(size));
    off_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, text.data() + start + done, static_cast<std::size_t>(size - done), done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got < 0 ? errno : EIO;
        done += got;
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
    // Readable too: where it cannot be named it is copied to a file created under the name.
    UniqueFd fd(::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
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

int HostOutputFile::Write(std::string_view bytes) {
    switch (kind_) {
        case Kind::Closed:
            return EBADF;
        case Kind::Unnamed:
        case Kind::CreatedNamed:
            if (const int error = WriteAll(fd_.Get(), bytes); error != 0) return error;
            written_ += static_cast<off_t>(bytes.size());
            return 0;
        case Kind::Existing:
            return Gather(bytes);
    }
    return EBADF;
}

// The old content stays whole until the commit, so the new one is gathered elsewhere. Any
// failure of the unnamed file (the disk full, a quota, the size limit) moves what it holds
// into memory, so the outcome is decided, as it always was, by the reservation of the
// file's own space at the commit.
int HostOutputFile::Gather(std::string_view bytes) {
    if (!gatheringTried_) {
        gatheringTried_ = true;
        gathering_.Reset(::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    }
    if (gathering_.Valid()) {
        if (WriteAllAt(gathering_.Get(), bytes, written_) == 0) {
            written_ += static_cast<off_t>(bytes.size());
            return 0;
        }
        if (const int error = ReadBack(gathering_.Get(), written_, held_); error != 0) return error;
        gathering_.Reset();
    }
    held_.append(bytes);
    return 0;
}

int HostOutputFile::Commit(std::string_view rest) {
    if (kind_ == Kind::Closed) return EBADF;
    // Content that came whole with the commit needs no gathering beside the file.
    int error = 0;
    if (kind_ == Kind::Existing && !gatheringTried_) {
        gatheringTried_ = true;
        held_.append(rest);
    } else {
        error = Write(rest);
    }
    if (error == 0) {
        switch (kind_) {
            case Kind::Closed:
                break;
            case Kind::Unnamed:
                error = CommitUnnamed();
                break;
            case Kind::CreatedNamed:
                error = CommitCreatedNamed();
                break;
            case Kind::Existing:
                error = CommitExisting();
                break;
        }
    }
    // A file created under its name and not complete stays marked for removal.
    if (kind_ == Kind::CreatedNamed) return error;
    gathering_.Reset();
    const int closeError = fd_.Close();
    kind_ = Kind::Closed;
    return error != 0 ? error : closeError;
}

int HostOutputFile::CommitUnnamed() {
    const int fd = fd_.Get();
    // Flushed before it is named, so the name never stands for a file still incomplete.
    if (const int error = Sync(fd); error != 0) return error;
    const int error = LinkUnnamed(fd, folder_.Get(), name_);
    if (error == 0 || error == EEXIST) return error;
    // No way to name it (no /proc): its content is copied to a file created under its name.
    const UniqueFd unnamed(fd_.Release());
    const off_t size = written_;
    if (const int createError = CreateNamed(); createError != 0) return createError;
    if (const int copyError = CopyContent(unnamed.Get(), fd_.Get(), size); copyError != 0) return copyError;
    return CommitCreatedNamed();
}

int HostOutputFile::CommitCreatedNamed() {
    int error = Sync(fd_.Get());
    if (const int closeError = fd_.Close(); error == 0) error = closeError;
    if (error == 0) kind_ = Kind::Closed;  // committed: the destructor keeps it
    return error;
}

int HostOutputFile::CommitExisting() {
    const int fd = fd_.Get();
    const bool gathered = gathering_.Valid();
    const off_t size = gathered ? written_ : static_cast<off_t>(held_.size());
    if (const int error = ReserveSpace(fd, size); error != 0) return error;
    const int error = gathered ? CopyContent(gathering_.Get(), fd, size) : WriteAllAt(fd, held_, 0);
    if (error != 0) return error;
    if (::ftruncate(fd, size) != 0) return errno;
    return Sync(fd);
}

}  // namespace platform
