// The walk benchmark's slow filesystem: a read-only FUSE passthrough of a folder that
// waits a set time on every folder listing, folder open and lookup, as a network
// filesystem does for each round trip. Mount it without caches so that no request is
// answered from memory:
//   slow_fs SOURCE MOUNTPOINT [--readdir-us N] [--opendir-us N] [--getattr-us N]
//           -o entry_timeout=0,attr_timeout=0,negative_timeout=0,max_threads=64
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or ended (SIGTERM).
#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Settings {
    int SourceFd = -1;
    long ReaddirUs = 500;
    long OpendirUs = 100;
    long GetattrUs = 100;
};
Settings settings;  // owner: this program (set once before the loop starts)

void Wait(long microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

std::string Relative(const char* path) {
    while (*path == '/') ++path;
    return *path == '\0' ? std::string(".") : std::string(path);
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
    Wait(settings.GetattrUs);
    return ::fstatat(settings.SourceFd, Relative(path).c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                                  : -errno;
}

int ReadLink(const char* path, char* buffer, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t length = ::readlinkat(settings.SourceFd, Relative(path).c_str(), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

int OpenDir(const char* path, fuse_file_info* info) {
    Wait(settings.OpendirUs);
    const int fd = ::openat(settings.SourceFd, Relative(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    info->fh = reinterpret_cast<std::uintptr_t>(folder);
    return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info,
            fuse_readdir_flags) {
    Wait(settings.ReaddirUs);
    DIR* folder = reinterpret_cast<DIR*>(info->fh);
    ::rewinddir(folder);
    while (dirent* entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* info) {
    if (info->fh != 0) ::closedir(reinterpret_cast<DIR*>(info->fh));
    return 0;
}

int Open(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::openat(settings.SourceFd, Relative(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    const ssize_t got = ::pread(static_cast<int>(info->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int Release(const char*, fuse_file_info* info) {
    ::close(static_cast<int>(info->fh));
    return 0;
}

int StatFs(const char*, struct statvfs* status) {
    return ::fstatvfs(settings.SourceFd, status) == 0 ? 0 : -errno;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> positional;
    std::vector<char*> passed{argv[0], const_cast<char*>("-f")};
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        long* delay = word == "--readdir-us"   ? &settings.ReaddirUs
                      : word == "--opendir-us" ? &settings.OpendirUs
                      : word == "--getattr-us" ? &settings.GetattrUs
                                               : nullptr;
        if (delay != nullptr && i + 1 < argc) {
            *delay = std::atol(argv[++i]);
        } else if (word == "-o" && i + 1 < argc) {
            passed.push_back(argv[i]);
            passed.push_back(argv[++i]);
        } else if (!word.empty() && word[0] != '-') {
            positional.push_back(argv[i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s SOURCE MOUNTPOINT [--readdir-us N] [--opendir-us N] [--getattr-us N] [-o "
                         "options]\n",
                         argv[0]);
            return 2;
        }
    }
    if (positional.size() != 2) return 2;
    settings.SourceFd = ::open(positional[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (settings.SourceFd < 0) {
        std::perror(positional[0]);
        return 1;
    }
    passed.push_back(positional[1]);
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;
    operations.statfs = StatFs;
    operations.opendir = OpenDir;
    operations.readdir = ReadDir;
    operations.releasedir = ReleaseDir;
    operations.init = Init;
    return fuse_main(static_cast<int>(passed.size()), passed.data(), &operations, nullptr);
}
