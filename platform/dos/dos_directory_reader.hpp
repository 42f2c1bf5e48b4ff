// Internal to the find service: one pass over a host directory, straight from the kernel
// (no stat of the directory itself, as opendir would make).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::dos {

// Opens name, a subfolder of the open folder parentFd, with flags (O_DIRECTORY, O_NOFOLLOW
// and O_CLOEXEC added), so that the open itself follows no link and crosses no mount (the
// resolve rules of openat2, Linux 5.6 on): what it opens is inside the folder's mount, with
// no identity check needed. A descriptor, or -1 with errno set; errno ENOSYS when the host
// cannot (then the caller opens and checks the folder's identity itself).
int OpenFolderInDrive(int parentFd, const char* name, int flags);
// For tests of the other way: false makes OpenFolderInDrive fail with ENOSYS.
void AllowOpensInDrive(bool allowed);
// For tests of hosts whose listings' inodes are no proof of a folder's identity (FUSE and
// network filesystems): false makes the walks started after treat every filesystem so.
void TrustListingInodes(bool trusted);
bool ListingInodesTrusted();

// Reads a directory's entries straight from the kernel ("." and ".." left out).
class DirectoryReader {
public:
    DirectoryReader() = default;
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // 0 or the errno of the failed open.
    int Open(const std::string& folder);
    // Opens a folder relative to an open one (AT_FDCWD: the working directory); a symbolic
    // link is never followed as the last name.
    int OpenAt(int baseFd, const char* name);
    // Opens a subfolder of an open folder as OpenFolderInDrive does: ENOSYS when the host
    // cannot (the caller then opens it with OpenAt and checks its identity).
    int OpenInDrive(int parentFd, const char* name);
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] int Fd() const { return fd_; }
    // The next entry; false at the end or on a failure (Error() then holds its errno).
    bool Next(std::string_view& name, unsigned char& type);
    // The inode number the directory gives the entry Next delivered last.
    [[nodiscard]] std::uint64_t LastInode() const { return lastInode_; }
    // Where the directory goes on after that entry, for a later reader to go on from there.
    [[nodiscard]] std::int64_t LastOffset() const { return lastOffset_; }
    // Goes on from a place LastOffset gave (on the same folder): 0 or the errno.
    int Seek(std::int64_t offset);
    [[nodiscard]] int Error() const { return error_; }
    // Closes the folder; the buffer stays for the next one.
    void Close();
    // Hands the open descriptor over to the caller (the reader no longer owns it).
    int TakeFd();
    // Off on threads that must not touch the terminal: no held-back screen sent per read.
    void SetPresentWhileReading(bool present) { presentWhileReading_ = present; }

private:
    int Prepare();  // after an open: the buffer, or the errno of the failed open

    int fd_ = -1;
    bool presentWhileReading_ = true;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    int error_ = 0;
    std::uint64_t lastInode_ = 0;
    std::int64_t lastOffset_ = 0;
};

}  // namespace platform::dos
