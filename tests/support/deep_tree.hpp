// Folder chains whose full host path passes the host's path limit, made and removed one
// name at a time (path-based calls, std::filesystem included, fail on them), and chains of
// any depth: MakeDeepFile and RemoveTree hold at most two descriptors at a time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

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

// Removes the files of the open folder and returns the name of one subfolder to go into
// next ("" when none is left), skipping those that could not be removed before.
inline std::string ClearFilesAndPickSubfolder(int fd, const std::set<std::string>& stuck) {
    int reading = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0) return {};
    DIR* dir = ::fdopendir(reading);
    if (dir == nullptr) {
        ::close(reading);
        return {};
    }
    std::string next;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || stuck.count(name) != 0) continue;
        if (entry->d_type != DT_DIR && ::unlinkat(fd, name.c_str(), 0) == 0) continue;
        if (next.empty()) next = name;
    }
    ::closedir(dir);
    return next;
}

// Removes everything below the open folder, then nothing else. A loop rather than a
// recursion, holding two descriptors at a time, so that any depth goes.
inline void EmptyFolder(int top) {
    ::fchmod(top, 0755);  // a folder a test made read-only: its entries can go
    int fd = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct Level {
        std::string Name;             // the folder gone into from its parent
        std::set<std::string> Stuck;  // its subfolders that could not be removed
    };
    std::vector<Level> down;
    std::set<std::string> stuckHere;
    while (true) {
        const std::string next = ClearFilesAndPickSubfolder(fd, stuckHere);
        if (!next.empty()) {
            constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
            int child = ::openat(fd, next.c_str(), flags);
            struct stat status {};
            // A folder a test made unreadable (never what a link points to).
            if (child < 0 && ::fstatat(fd, next.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(status.st_mode) && ::fchmodat(fd, next.c_str(), 0755, 0) == 0)
                child = ::openat(fd, next.c_str(), flags);
            if (child < 0) {
                stuckHere.insert(next);
                continue;
            }
            ::fchmod(child, 0755);  // and one whose entries could not be removed
            ::close(fd);
            fd = child;
            down.push_back({next, std::move(stuckHere)});
            stuckHere.clear();
            continue;
        }
        if (down.empty()) break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) return;
        fd = parent;
        Level level = std::move(down.back());
        down.pop_back();
        stuckHere = std::move(level.Stuck);
        if (::unlinkat(fd, level.Name.c_str(), AT_REMOVEDIR) != 0) stuckHere.insert(level.Name);
    }
    ::close(fd);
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
