// Folder chains whose full host path passes the host's path limit, made and removed one
// name at a time (path-based calls, std::filesystem included, fail on them).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace deep_tree {

// Below folder, `levels` folders each named `name`, and in the deepest one the file
// fileName holding contents. Returns the file's full host path ("" on failure).
inline std::string MakeDeepFile(const std::string& folder, const std::string& name, int levels,
                                const std::string& fileName, const std::string& contents) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string path = folder;
    for (int i = 0; i < levels; ++i) {
        ::mkdirat(fd, name.c_str(), 0755);
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        ::close(fd);
        if (child < 0) return {};
        fd = child;
        path += "/" + name;
    }
    int file = ::openat(fd, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) return {};
    bool written = ::write(file, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    ::close(file);
    return written ? path + "/" + fileName : std::string{};
}

// Removes everything below the open folder, then nothing else. Folders that a test made
// unreadable or read-only are opened up first, by their mode, before they are read: an
// ordinary user cannot open a folder of mode 000 (root can), but may always change the
// mode of a folder of its own.
inline void EmptyFolder(int fd) {
    ::fchmod(fd, 0700);
    int reading = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0) return;
    DIR* dir = ::fdopendir(reading);
    if (dir == nullptr) {
        ::close(reading);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        // Not a link (unlinkat removed those): the mode of the folder itself.
        ::fchmodat(fd, name.c_str(), 0700, 0);
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (child >= 0) {
            EmptyFolder(child);
            ::close(child);
        }
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// Removes a folder and everything below it, however deep.
inline void RemoveTree(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ::chmod(folder.c_str(), 0700);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        EmptyFolder(fd);
        ::close(fd);
    }
    ::rmdir(folder.c_str());
}

}  // namespace deep_tree
