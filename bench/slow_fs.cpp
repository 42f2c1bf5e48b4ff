// The walk benchmark's slow filesystem: a read-only FUSE passthrough of a folder that
// waits a set time on every folder listing, folder open and lookup, as a network
// filesystem does for each round trip. Mount it without caches so that no request is
// answered from memory:
//   slow_fs SOURCE MOUNTPOINT [--readdir-us N] [--opendir-us N] [--getattr-us N]
//           -o entry_timeout=0,attr_timeout=0,negative_timeout=0,max_threads=64
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or ended (SIGTERM).
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "tests/fuse/passthrough_fs.hpp"

namespace {

struct Settings {
    long ReaddirUs = 500;
    long OpendirUs = 100;
    long GetattrUs = 100;
};
Settings settings;  // owner: this program (set once before the loop starts)

void Wait(long microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

int GetAttr(const char* path, struct stat* status, fuse_file_info* info) {
    Wait(settings.GetattrUs);
    return passthrough::GetAttr(path, status, info);
}

int OpenDir(const char* path, fuse_file_info* info) {
    Wait(settings.OpendirUs);
    return passthrough::OpenDir(path, info);
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* info,
            fuse_readdir_flags flags) {
    Wait(settings.ReaddirUs);
    return passthrough::ReadDir(path, buffer, fill, offset, info, flags);
}

// Takes a word of the command line that sets a wait (and the number after it): how many
// of the two words it used, 0 for another word.
int TakeOption(std::string_view word, const char* next) {
    long* delay = word == "--readdir-us"   ? &settings.ReaddirUs
                  : word == "--opendir-us" ? &settings.OpendirUs
                  : word == "--getattr-us" ? &settings.GetattrUs
                                           : nullptr;
    if (delay == nullptr || next == nullptr) return 0;
    *delay = std::atol(next);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fuse_operations operations = passthrough::Operations();
    operations.getattr = GetAttr;
    operations.opendir = OpenDir;
    operations.readdir = ReadDir;
    return passthrough::Main(
        argc, argv, operations,
        "SOURCE MOUNTPOINT [--readdir-us N] [--opendir-us N] [--getattr-us N] [-o options]", TakeOption);
}
