// Directory reading for the find service.
#include "platform/dos/dos_directory_reader.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/terminal/output_pacing.hpp"

namespace platform::dos {
namespace {

constexpr std::size_t ReadSize = 32 * 1024;

// The layout getdents64 fills in: inode (8 bytes), offset (8), record length (2),
// type (1), then the name ended by NUL.
constexpr std::size_t OffsetAt = 8;
constexpr std::size_t LengthAt = 16;
constexpr std::size_t TypeAt = 18;
constexpr std::size_t NameAt = 19;

// Whether openat2 with its resolve rules may be used: unknown until the first open tells.
enum class Resolving { Unknown, Available, Missing };
std::atomic<Resolving> InDriveOpens{Resolving::Unknown};  // owner: platform/dos_directory_reader
std::atomic<bool> InDriveOpensAllowed{true};              // owner: platform/dos_directory_reader (tests)
std::atomic<bool> ListingInodesAllowed{true};             // owner: platform/dos_directory_reader (tests)

}  // namespace

int OpenFolderInDrive(int parentFd, const char* name, int flags) {
    if (!InDriveOpensAllowed.load(std::memory_order_relaxed) ||
        InDriveOpens.load(std::memory_order_relaxed) == Resolving::Missing) {
        errno = ENOSYS;
        return -1;
    }
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, parentFd, name, &how, sizeof how);
    if (fd >= 0) {
        InDriveOpens.store(Resolving::Available, std::memory_order_relaxed);
        return static_cast<int>(fd);
    }
    // No such call (an older kernel, or a sandbox that filters it), or one that does not
    // know these rules: every later open goes the other way at once.
    if (errno == ENOSYS || ((errno == EINVAL || errno == E2BIG) &&
                            InDriveOpens.load(std::memory_order_relaxed) == Resolving::Unknown)) {
        InDriveOpens.store(Resolving::Missing, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    return -1;
}

void AllowOpensInDrive(bool allowed) { InDriveOpensAllowed.store(allowed, std::memory_order_relaxed); }

void TrustListingInodes(bool trusted) { ListingInodesAllowed.store(trusted, std::memory_order_relaxed); }
bool ListingInodesTrusted() { return ListingInodesAllowed.load(std::memory_order_relaxed); }

DirectoryReader::~DirectoryReader() { Close(); }  // the buffer goes with the reader

int DirectoryReader::Open(const std::string& folder) {
    Close();
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    return Prepare();
}

int DirectoryReader::OpenAt(int baseFd, const char* name) {
    Close();
    fd_ = ::openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    return Prepare();
}

int DirectoryReader::OpenInDrive(int parentFd, const char* name) {
    Close();
    fd_ = OpenFolderInDrive(parentFd, name, O_RDONLY | O_NONBLOCK);
    return Prepare();
}

int DirectoryReader::Prepare() {
    if (fd_ < 0) return errno;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(ReadSize);
    position_ = filled_ = 0;
    error_ = 0;
    return 0;
}

bool DirectoryReader::Next(std::string_view& name, unsigned char& type) {
    while (fd_ >= 0) {
        if (position_ >= filled_) {
            if (presentWhileReading_) PresentIfDue();  // a directory read may block on a slow or remote disk
            long got = ::syscall(SYS_getdents64, fd_, buffer_.get(), ReadSize);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error_ = got < 0 ? errno : 0;
                return false;
            }
            position_ = 0;
            filled_ = static_cast<std::size_t>(got);
        }
        const char* record = buffer_.get() + position_;
        unsigned short length = 0;
        std::memcpy(&length, record + LengthAt, sizeof length);
        position_ += length;
        name = record + NameAt;
        if (name == "." || name == "..") continue;
        type = static_cast<unsigned char>(record[TypeAt]);
        std::memcpy(&lastInode_, record, sizeof lastInode_);
        std::memcpy(&lastOffset_, record + OffsetAt, sizeof lastOffset_);
        return true;
    }
    return false;
}

int DirectoryReader::Seek(std::int64_t offset) {
    if (::lseek(fd_, offset, SEEK_SET) < 0) return errno;
    position_ = filled_ = 0;
    return 0;
}

void DirectoryReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int DirectoryReader::TakeFd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace platform::dos
