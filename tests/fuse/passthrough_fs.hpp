// The read-only FUSE passthrough the project's own filesystems are made of (the hanging
// folder of the tests, the slow filesystem of the walk benchmark): every request is
// answered from a source folder, opened once, by paths relative to it. A filesystem takes
// Operations(), replaces the requests it changes (its own calling the passthrough's), and
// hands them to Main(). Include it before any FUSE header: it names the FUSE API used.
#pragma once

#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace passthrough {

inline int sourceFd = -1;  // owner: Main (set once before the loop starts)

// The path FUSE gives ("/a/b") relative to the source folder ("a/b", "." for the root).
inline std::string Relative(const char* path) {
    while (*path == '/') ++path;
    return *path == '\0' ? std::string(".") : std::string(path);
}

inline int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
    return ::fstatat(sourceFd, Relative(path).c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

inline int ReadLink(const char* path, char* buffer, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t length = ::readlinkat(sourceFd, Relative(path).c_str(), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

inline int OpenDir(const char* path, fuse_file_info* info) {
    const int fd = ::openat(sourceFd, Relative(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

inline int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info,
                   fuse_readdir_flags) {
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

inline int ReleaseDir(const char*, fuse_file_info* info) {
    if (info->fh != 0) ::closedir(reinterpret_cast<DIR*>(info->fh));
    return 0;
}

inline int Open(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::openat(sourceFd, Relative(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

inline int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    const ssize_t got = ::pread(static_cast<int>(info->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

inline int Release(const char*, fuse_file_info* info) {
    ::close(static_cast<int>(info->fh));
    return 0;
}

inline int StatFs(const char*, struct statvfs* status) {
    return ::fstatvfs(sourceFd, status) == 0 ? 0 : -errno;
}

inline void* Init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;  // the source's inode numbers, so listings and stats agree
    return nullptr;
}

// Every request the passthrough answers.
inline fuse_operations Operations() {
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
    return operations;
}

// Runs the filesystem in the foreground on the command line's SOURCE MOUNTPOINT [-o OPTIONS]
// until it is unmounted or ended (SIGTERM, SIGINT). Each other word goes first to
// `option(word, next)`, next being the word after it or nullptr, which says how many of the
// two it used: 0 for a word it does not take, which prints the usage ("usage: PROGRAM
// arguments") and returns 2, as a wrong count of paths does.
template <typename Option>
int Main(int argc, char** argv, const fuse_operations& operations, const char* arguments, Option option) {
    std::vector<char*> positional;
    std::vector<char*> passed{argv[0], const_cast<char*>("-f")};
    bool known = true;
    for (int i = 1; i < argc && known; ++i) {
        const std::string_view word = argv[i];
        const int used = option(word, i + 1 < argc ? argv[i + 1] : nullptr);
        if (used > 0) {
            i += used - 1;
        } else if (word == "-o" && i + 1 < argc) {
            passed.push_back(argv[i]);
            passed.push_back(argv[++i]);
        } else if (!word.empty() && word[0] != '-') {
            positional.push_back(argv[i]);
        } else {
            known = false;
        }
    }
    if (!known || positional.size() != 2) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], arguments);
        return 2;
    }
    sourceFd = ::open(positional[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceFd < 0) {
        std::perror(positional[0]);
        return 1;
    }
    passed.push_back(positional[1]);
    return fuse_main(static_cast<int>(passed.size()), passed.data(), &operations, nullptr);
}

}  // namespace passthrough
