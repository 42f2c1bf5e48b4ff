// How a file named for writing reaches the disk. A new file is written unnamed and gets
// its name only when it is complete, so a program killed on the way leaves nothing behind.
// An existing file is rewritten in place, so it stays the same file: its other hard links,
// owner, group, mode, ACLs and extended attributes are kept. Devices and FIFOs are written
// as the data comes.
#pragma once

#include <string>
#include <string_view>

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

    // Opens hostPath for writing, following symbolic links; a dangling link creates the
    // file it names, as a shell's redirection does. 0 or an errno value.
    int Open(const std::string& hostPath);

    // True for a device, FIFO or other file that is not regular: it has no old content to
    // keep, so the data goes out with Write as it comes.
    [[nodiscard]] bool WritesAsItComes() const { return kind_ == Kind::Stream; }
    // Writes now (only where WritesAsItComes). 0 or an errno value.
    int Write(std::string_view bytes);

    // Gives the file the rest of its content (all of it for a regular file), flushes it to
    // the disk and closes it. 0 or an errno value; on failure a new file is gone, and an
    // existing one keeps its old content wherever the disk could reserve the space first.
    int Commit(std::string_view content);

private:
    enum class Kind { Closed, Stream, Unnamed, CreatedNamed, Existing };
    int CreateNew(const std::string& name);
    int CreateNamed();
    int CommitUnnamed(std::string_view content);
    int CommitCreatedNamed(std::string_view content);
    int CommitExisting(std::string_view content);

    UniqueFd fd_;
    Kind kind_ = Kind::Closed;
    std::string name_;  // the name a new file gets (or got, when created named)
};

}  // namespace platform
