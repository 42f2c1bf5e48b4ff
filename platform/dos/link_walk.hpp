// Paths resolved one name at a time through open folders, with symbolic links followed
// by a rule of the program's own rather than by the kernel: the viewer and the list follow
// a link only while it stays inside its drive, the dump only where the kernel's protection
// of sticky folders would. The kernel follows no link here, so its settings (and magic
// links such as /proc/self/fd/N) change nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_state.hpp"

namespace platform::dos {

enum class LinkRule {
    // A link is followed while its target stays below the root folder: a relative target
    // that climbs above it, or an absolute one outside the root's own path, fails (EXDEV).
    InsideRoot,
    // As the kernel's fs.protected_symlinks: in a folder that is sticky and writable by all,
    // only a link owned by the user or by the folder's owner is followed (else EACCES).
    // The root is "/".
    StickyProtected,
};

// Where a path ends: the folder holding its last name (O_PATH), that name (never a link)
// and, when it exists, the entry itself (O_PATH, not opened for reading or writing).
struct WalkedPath {
    HostFd Folder;
    std::string Name;
    HostFd Entry;  // not open when the last name names nothing yet
};

// Walks components from the open root folder whose host path is rootPath. Components
// before linksFrom must be real folders (a link there fails with ELOOP); later ones and
// everything a link points to are followed by rule. 0 or an errno value: ENOTDIR for a
// folder on the way that is missing or no folder, ELOOP after too many links, EISDIR when
// the path ends at a folder it names through "." or "..".
int WalkPath(int rootFd, std::string_view rootPath, const std::vector<std::string>& components,
             std::size_t linksFrom, LinkRule rule, WalkedPath& out);

// Opens the entry at a host path with open(2) flags, its folders opened one name at a time
// from the root of the drive that holds it (never through a link) and a link in its last
// name followed only while it stays inside that drive; a path outside every drive stays
// inside its own folder. The descriptor, or -1 with an errno value in *error.
int OpenInsideDrive(std::string_view hostPath, int flags, int* error);

// The status of what the link name in the open folder (host path folderHost) leads to,
// when it leads to an entry inside the drive; false otherwise (dangling, out of the drive,
// too many links). A link to a name of its own folder is looked at there directly.
bool StatLinkInsideDrive(int folderFd, std::string_view folderHost, const char* name, EntryStatus& status);

}  // namespace platform::dos
