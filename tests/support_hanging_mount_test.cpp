// The hanging-folder filesystem the tests of a folder that never answers rely on: the
// named folder blocks whoever opens it, everything else answers, and stopping it lets the
// blocked caller go and leaves no mount behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/drive_fixture.hpp"
#include "support/hanging_mount.hpp"

namespace {

// Exercises a mount in which opening one folder blocks. The test mounts a small source tree, lets
// a second thread open that folder while the main thread watches it stay blocked, then stops the
// mount and checks the kernel's mount table through Mounted.
bool Mounted(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    // The spaces around the path make it match a whole field, so /tmp/a is not found in /tmp/ab.
    while (std::getline(table, line))
        if (line.find(" " + path + " ") != std::string::npos) return true;
    return false;
}

TEST(HangingMount, TheNamedFolderBlocksUntilStoppedAndOthersAnswer) {
    if (const std::string reason = FuseUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    const ScratchFolder source("velk-hangsrc");
    source.Make("a/x.txt", "x");
    source.Make("deeper/hang/y.txt", "y");
    source.Make("hang/z.txt", "z");
    HangingMount mount(source.Root().string());
    ASSERT_TRUE(mount.Ready()) << mount.Reason();
    const std::string point = mount.Path();
    EXPECT_TRUE(std::filesystem::exists(point + "/a/x.txt"));
    EXPECT_TRUE(std::filesystem::exists(point + "/hang")) << "looking the folder up answers";
    // Nothing has opened the folder yet, so this short wait has to run out.
    EXPECT_FALSE(mount.WaitForHang(std::chrono::milliseconds(50)));

    // 1 means the open has not returned, 0 that it succeeded, -1 that it failed.
    std::atomic<int> openResult{1};
    std::thread opener([&] {
        const int fd = ::open((point + "/deeper/hang").c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) ::close(fd);
        openResult = fd >= 0 ? 0 : -1;
    });
    EXPECT_TRUE(mount.WaitForHang());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(openResult.load(), 1) << "the open of a hanging folder answered";
    EXPECT_TRUE(std::filesystem::exists(point + "/a/x.txt")) << "other requests answer meanwhile";
    // Stopping comes before the join, as the thread is still inside open and would otherwise never
    // finish.
    mount.Stop();
    opener.join();
    EXPECT_EQ(openResult.load(), -1) << "a stopped filesystem fails the hanging open";
    EXPECT_FALSE(Mounted(point));
}

}  // namespace
