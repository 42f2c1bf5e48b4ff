// How a file named for writing reaches the disk. A new file is written unnamed and gets
// its name only when it is complete, so a program killed on the way leaves nothing behind.
// An existing file is rewritten in place, so it stays the same file: its other hard links,
// owner, group, mode, ACLs and extended attributes are kept; its new content is gathered
// beside it (in an unnamed file of its folder where it can be) and only replaces the old
// one at the commit. Only regular files are written: a folder, device, FIFO or socket is
// refused before anything is opened for writing.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_state.hpp"

namespace platform {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);
    // Closes now; 0 or the errno value of a failed close (which may report a lost write).
    int Close();

private:
    int fd_ = -1;
};

class HostOutputFile {
public:
    HostOutputFile() = default;
    // What was not committed is abandoned: a new file leaves no trace, an existing one is
    // as it was.
    ~HostOutputFile();
    HostOutputFile(const HostOutputFile&) = delete;
    HostOutputFile& operator=(const HostOutputFile&) = delete;

    // Opens hostPath (absolute) for writing. Symbolic links are followed as the kernel
    // follows them where fs.protected_symlinks is set, whatever the host's setting: in a
    // sticky folder writable by all only a link of the user's or of the folder's owner
    // (EACCES otherwise). A dangling link creates the file it names, as a shell's
    // redirection does. 0 or an errno value; EISDIR or EACCES for a name that is no
    // regular file.
    int Open(const std::string& hostPath);

    // The error Open would give for hostPath as the file system stands now, without
    // opening anything for writing: 0 for a regular file or a name that can be created.
    static int CheckTarget(const std::string& hostPath);

    // Adds bytes to the content, which nobody sees under the file's name before the
    // commit. 0 or an errno value (the file is then to be abandoned).
    int Write(std::string_view bytes);

    // Gives the file the rest of its content, flushes it to the disk and closes it. 0 or
    // an errno value; on failure a new file is gone, and an existing one keeps its old
    // content wherever the disk could reserve the space first.
    int Commit(std::string_view rest);

private:
    enum class Kind { Closed, Unnamed, CreatedNamed, Existing };
    int CreateNew();
    int CreateNamed();
    int CommitUnnamed();
    int CommitCreatedNamed();
    int CommitExisting();
    int Gather(std::string_view bytes);

    UniqueFd fd_;
    Kind kind_ = Kind::Closed;
    dos::HostFd folder_;  // the folder that holds the file (O_PATH)
    std::string name_;    // its name there: the one a new file gets (or got, when created named)
    // An existing file's new content until the commit: in an unnamed file of its folder,
    // or, where there is none or it ran out of room, in memory.
    UniqueFd gathering_;
    bool gatheringTried_ = false;
    std::string held_;
    // The bytes written so far to the new file, or to the unnamed file of an existing one.
    off_t written_ = 0;
};

}  // namespace platform
