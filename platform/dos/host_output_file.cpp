// Writing a file without side effects: new files unnamed until complete, existing files in
// place with their space reserved before the old content is overwritten.
#include "platform/dos/host_output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows in one path

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a path finally stands for: symbolic links followed (a relative one from the
// link's folder) up to the first name that is not a link, or that names nothing yet.
int FinalName(std::string path, std::string& finalName) {
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            finalName = std::move(path);
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            finalName = std::move(path);
            return 0;
        }
        // st_size is the link's length on most filesystems, 0 on a few: grow until it fits.
        std::vector<char> target(std::max<std::size_t>(256, static_cast<std::size_t>(info.st_size) + 1));
        ssize_t length = 0;
        while ((length = ::readlink(path.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<std::size_t>(length) == target.size()) {
            target.resize(target.size() * 2);
        }
        if (length < 0) return errno;
        std::string next(target.data(), static_cast<std::size_t>(length));
        path = !next.empty() && next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    return ELOOP;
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
int LinkUnnamed(int fd, const std::string& name) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // AT_EMPTY_PATH needs a capability most users lack; /proc reaches the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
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
    if (kind_ == Kind::CreatedNamed) ::unlink(name_.c_str());
}

int HostOutputFile::Open(const std::string& hostPath) {
    // Non-blocking, so that opening a FIFO without a reader fails at once instead of waiting.
    UniqueFd fd(::open(hostPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Valid()) {
        struct stat info {};
        if (::fstat(fd.Get(), &info) != 0) return errno;
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
        kind_ = S_ISREG(info.st_mode) ? Kind::Existing : Kind::Stream;
        fd_ = std::move(fd);
        return 0;
    }
    if (errno != ENOENT) return errno;
    std::string name;
    if (const int error = FinalName(hostPath, name); error != 0) return error;
    return CreateNew(name);
}

int HostOutputFile::CreateNew(const std::string& name) {
    name_ = name;
    UniqueFd fd(::open(FolderOf(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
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
    UniqueFd fd(::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.Valid()) return errno;
    fd_ = std::move(fd);
    kind_ = Kind::CreatedNamed;
    return 0;
}

int HostOutputFile::Write(std::string_view bytes) {
    if (kind_ != Kind::Stream) return EBADF;
    return WriteAll(fd_.Get(), bytes);
}

int HostOutputFile::Commit(std::string_view content) {
    int error = 0;
    switch (kind_) {
        case Kind::Closed:
            return EBADF;
        case Kind::Stream:
            error = WriteAll(fd_.Get(), content);
            break;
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
    const int error = LinkUnnamed(fd, name_);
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
