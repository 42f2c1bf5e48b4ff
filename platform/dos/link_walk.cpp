// Following symbolic links by the program's own rules, one name at a time: each folder is
// held open on the way, so ".." goes back to the folder the walk came from and a name
// swapped for a link meanwhile is seen as a link, never followed by the kernel.
#include "platform/dos/link_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace platform::dos {
namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows in one path
constexpr int EntryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

struct Step {
    std::string Name;
    bool MayBeLink;
};

// The kernel's rule for following a link when fs.protected_symlinks is set.
bool StickyRuleAllows(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == link.st_uid;
}

// The target of the link open at fd; false with errno set.
bool ReadLinkTarget(int fd, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The part of an absolute link target below rootPath; false when it lies outside.
bool BelowRoot(std::string_view target, std::string_view rootPath, std::string_view& below) {
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.remove_suffix(1);
    if (rootPath == "/") {
        below = target;
        return true;
    }
    if (target.substr(0, rootPath.size()) != rootPath) return false;
    below = target.substr(rootPath.size());
    return below.empty() || below.front() == '/';
}

// Puts the names of a link's target in front of what is left to walk.
void PushTarget(std::string_view target, std::deque<Step>& pending) {
    std::vector<std::string> names;
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        names.emplace_back(target.substr(0, slash));
        target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash + 1);
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        pending.push_front({std::move(*name), true});
}

}  // namespace

int WalkPath(int rootFd, std::string_view rootPath, const std::vector<std::string>& components,
             std::size_t linksFrom, LinkRule rule, WalkedPath& out) {
    std::deque<Step> pending;
    for (std::size_t i = 0; i < components.size(); ++i) pending.push_back({components[i], i >= linksFrom});
    std::vector<HostFd> below;  // the folders entered below the root, innermost last
    const auto top = [&] { return below.empty() ? rootFd : below.back().Get(); };
    int hops = 0;
    while (!pending.empty()) {
        Step step = std::move(pending.front());
        pending.pop_front();
        if (step.Name.empty() || step.Name == ".") continue;
        if (step.Name == "..") {
            if (!below.empty()) {
                below.pop_back();
            } else if (rule == LinkRule::InsideRoot) {
                return EXDEV;
            }  // "/" is its own parent
            continue;
        }
        HostFd entry(::openat(top(), step.Name.c_str(), EntryFlags));
        if (!entry.IsOpen()) {
            if (errno == ENOENT && !pending.empty()) return ENOTDIR;  // a folder on the way is missing
            if (errno != ENOENT) return errno;
            out.Folder.Reset(::fcntl(top(), F_DUPFD_CLOEXEC, 0));
            if (!out.Folder.IsOpen()) return errno;
            out.Name = std::move(step.Name);
            out.Entry.Reset();
            return 0;
        }
        struct stat info {};
        if (::fstat(entry.Get(), &info) != 0) return errno;
        if (S_ISLNK(info.st_mode)) {
            if (!step.MayBeLink || ++hops > MaxLinkHops) return ELOOP;
            if (rule == LinkRule::StickyProtected) {
                struct stat folder {};
                if (::fstat(top(), &folder) != 0) return errno;
                if (!StickyRuleAllows(folder, info)) return EACCES;
            }
            std::string target;
            if (!ReadLinkTarget(entry.Get(), target)) return errno;
            if (target.empty()) return ENOENT;
            std::string_view rest = target;
            if (target.front() == '/') {
                if (!BelowRoot(target, rootPath, rest)) return EXDEV;
                below.clear();  // an absolute target starts again at the root
            }
            PushTarget(rest, pending);
            continue;
        }
        if (pending.empty()) {
            out.Folder.Reset(::fcntl(top(), F_DUPFD_CLOEXEC, 0));
            if (!out.Folder.IsOpen()) return errno;
            out.Name = std::move(step.Name);
            out.Entry = std::move(entry);
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
        below.push_back(std::move(entry));
    }
    return EISDIR;  // the path ends at a folder named by "." or ".."
}

int OpenInsideDrive(std::string_view hostPath, int flags, int* error) {
    std::vector<std::string> rest;
    std::string rootPath;
    if (const Drive* drive = DriveHolding(hostPath, &rest); drive != nullptr) {
        rootPath = drive->Mapping.HostFolder;
    } else {
        std::string name;
        if (!SplitHostPath(hostPath, rootPath, name)) {
            *error = ENOENT;
            return -1;
        }
        rest = {name};
    }
    if (rest.empty()) {
        *error = EISDIR;  // a drive's root
        return -1;
    }
    const HostFd root(::open(rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) {
        *error = errno;
        return -1;
    }
    WalkedPath walked;
    if (const int failure =
            WalkPath(root.Get(), rootPath, rest, rest.size() - 1, LinkRule::InsideRoot, walked);
        failure != 0) {
        *error = failure;
        return -1;
    }
    if (!walked.Entry.IsOpen()) {
        *error = ENOENT;
        return -1;
    }
    // Never through a link: a name turned into one since the walk looked fails.
    const int fd = ::openat(walked.Folder.Get(), walked.Name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    *error = fd < 0 ? errno : 0;
    return fd;
}

bool StatLinkInsideDrive(int folderFd, std::string_view folderHost, const char* name, EntryStatus& status) {
    // The common case (lib.so -> lib.so.1) without a walk from the drive's root: a target in
    // the link's own folder that is no link itself is inside the drive as its folder is.
    if (const HostFd link(::openat(folderFd, name, EntryFlags)); link.IsOpen()) {
        std::string target;
        if (ReadLinkTarget(link.Get(), target) && !target.empty() && target.find('/') == std::string::npos &&
            target != "..") {
            if (const HostFd entry(::openat(folderFd, target.c_str(), EntryFlags)); entry.IsOpen()) {
                if (StatEntry(entry.Get(), "", true, status) && !S_ISLNK(status.Mode)) return true;
            }
        }
    }
    int error = 0;
    const HostFd entry(OpenInsideDrive(JoinHost(folderHost, name), O_PATH, &error));
    return entry.IsOpen() && StatEntry(entry.Get(), "", true, status);
}

}  // namespace platform::dos
