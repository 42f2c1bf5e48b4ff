// Internal to the find service: one pass over a host directory, and the listing of the
// folder read last, kept for the enumeration that follows at once (the walk lists each
// folder twice in a row: once for the pattern, once for its subfolders).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

struct ListedEntry {
    std::string Name;
    unsigned char Type = 0;  // DT_* value of the directory entry
};
using Listing = std::vector<ListedEntry>;

// Reads a directory's entries straight from the kernel ("." and ".." left out).
class DirectoryReader {
public:
    DirectoryReader() = default;
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // 0 or the errno of the failed open.
    int Open(const std::string& folder);
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] int Fd() const { return fd_; }
    // The next entry; false at the end or on a failure (Error() then holds its errno).
    bool Next(std::string_view& name, unsigned char& type);
    [[nodiscard]] int Error() const { return error_; }
    void Close();

private:
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    int error_ = 0;
};

// The complete listing of folder when it was read just now and nothing of ours has
// written since; taken at most once.
std::shared_ptr<const Listing> TakeRecentListing(const std::string& folder);
void KeepRecentListing(const std::string& folder, std::shared_ptr<const Listing> listing,
                       std::chrono::steady_clock::time_point readFrom);
// Called by every service that changes files (text files, execute).
void ForgetRecentListing();

}  // namespace platform::dos
