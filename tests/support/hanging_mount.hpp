// A mount of the project's hanging-folder filesystem (tests/fuse/hanging_folder_fs.cpp)
// for one test: a read-only passthrough of a folder in which every folder of the chosen
// name never answers when opened or listed, until the filesystem is stopped.
#pragma once

#include <chrono>
#include <string>

// Empty when FUSE can be used here; otherwise why not (a test skips with it).
std::string FuseUnavailableReason();

class HangingMount {
public:
    struct Options {
        std::string HangName = "hang";
        // A hanging request gives up when its caller is interrupted by a signal (a killed
        // program can then end); otherwise not even a killed caller is let go until Stop.
        bool Interruptible = true;
    };
    // Mounts source at a new folder. When that fails, Ready() is false and Reason() says why.
    explicit HangingMount(const std::string& source) : HangingMount(source, Options{}) {}
    HangingMount(const std::string& source, const Options& options);
    // Stops the filesystem, unmounts it and removes the mount folder: nothing is left behind.
    ~HangingMount();
    HangingMount(const HangingMount&) = delete;
    HangingMount& operator=(const HangingMount&) = delete;

    [[nodiscard]] bool Ready() const { return daemon_ > 0; }
    [[nodiscard]] const std::string& Reason() const { return reason_; }
    [[nodiscard]] const std::string& Path() const { return mountPoint_; }
    // True once a request for a hanging folder has come in (waits up to timeout).
    bool WaitForHang(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Stops the filesystem now: every hanging request fails, later ones find no filesystem.
    void Stop();

private:
    std::string folder_;  // holds the mount point and the log
    std::string mountPoint_;
    std::string logPath_;
    std::string reason_;
    int daemon_ = -1;
};
