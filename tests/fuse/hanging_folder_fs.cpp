// A read-only FUSE passthrough of a folder in which every folder of one chosen name
// (`hang` unless told otherwise) never answers: opening or listing it blocks until the
// filesystem is stopped (unmounted, or the daemon ended). Everything else answers at once.
// It stands for a network server that stopped answering, for the tests of a walk that
// meets such a folder.
//
//   hanging_folder_fs [--hang NAME] [--log FILE] [--interruptible] SOURCE MOUNTPOINT [-o opts]
//
// --log FILE     appends a line "hang PATH" each time a request starts to hang, so that a
//                test knows the program got there.
// --interruptible  a hanging request gives up (EINTR) when its caller is interrupted by a
//                signal, as a network filesystem lets a killed process go; without it the
//                request ignores interrupts too, and the kernel keeps even a killed caller
//                waiting until the filesystem is stopped.
// Runs in the foreground; SIGTERM, SIGINT or `fusermount3 -u MOUNTPOINT` stop it, and the
// hanging requests then fail with EIO.
#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Settings {
    std::string HangName = "hang";
    std::string LogPath;
    bool Interruptible = false;
    int SourceFd = -1;
};
Settings settings;  // owner: this program (set once before the loop starts)
std::mutex logLock;

// The path FUSE gives ("/a/b") relative to the source folder ("a/b", "." for the root).
std::string Relative(const char* path) {
    while (*path == '/') ++path;
    return *path == '\0' ? std::string(".") : std::string(path);
}

bool NamesHangingFolder(const char* path) {
    const std::string_view whole = path;
    const std::size_t slash = whole.rfind('/');
    return whole.substr(slash == std::string_view::npos ? 0 : slash + 1) == settings.HangName;
}

void NoteHang(const char* what, const char* path) {
    if (settings.LogPath.empty()) return;
    const std::lock_guard<std::mutex> guard(logLock);
    const int fd = ::open(settings.LogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = std::string(what) + " " + path + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Blocks the request until the filesystem stops (or its caller is interrupted, when told).
int Hang(const char* what, const char* path) {
    NoteHang(what, path);
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (!fuse_session_exited(session)) {
        if (settings.Interruptible && fuse_interrupted()) return -EINTR;
        ::poll(nullptr, 0, 20);
    }
    return -EIO;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
    const std::string relative = Relative(path);
    return ::fstatat(settings.SourceFd, relative.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buffer, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t length = ::readlinkat(settings.SourceFd, Relative(path).c_str(), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

int OpenDir(const char* path, fuse_file_info* info) {
    if (NamesHangingFolder(path)) return Hang("hang", path);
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

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info,
            fuse_readdir_flags) {
    if (NamesHangingFolder(path)) return Hang("hang", path);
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
    config->use_ino = 1;  // the source's inode numbers, so listings and stats agree
    config->kernel_cache = 1;
    return nullptr;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--hang NAME] [--log FILE] [--interruptible] SOURCE MOUNTPOINT [-o options]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> positional;
    std::vector<char*> passed{argv[0], const_cast<char*>("-f")};
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--hang" && i + 1 < argc) {
            settings.HangName = argv[++i];
        } else if (word == "--log" && i + 1 < argc) {
            settings.LogPath = argv[++i];
        } else if (word == "--interruptible") {
            settings.Interruptible = true;
        } else if (word == "-o" && i + 1 < argc) {
            passed.push_back(argv[i]);
            passed.push_back(argv[++i]);
        } else if (!word.empty() && word[0] != '-') {
            positional.push_back(argv[i]);
        } else {
            return Usage(argv[0]);
        }
    }
    if (positional.size() != 2 || settings.HangName.empty()) return Usage(argv[0]);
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
