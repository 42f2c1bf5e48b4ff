// The default drive table from the host mount table: C: is "/", D: onwards the other
// storage filesystems in ascending order of mount point. Also the mount points of the
// host's mount table, for hosts whose stat gives no mount id.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"

namespace platform {
namespace {

// Turns mount table text into two things: a list of drive letters, and two sets that tell whether
// a host path is a mount point or a folder directly holds one. Both parsers cut the text into
// lines, split each line at blanks and only then undo the octal escapes. ReadMountPoints fills
// both sets from one reading of the table; until it has run, the two lookups at the end answer
// false for every path.
std::set<std::string> MountPoints;                // owner: platform/mount_table
std::set<std::string> FoldersHoldingMountPoints;  // owner: platform/mount_table

struct MountLine {
    std::string Device;
    std::string MountPoint;
    std::string Type;
};

// Mount points escape blanks, tabs, newlines and backslashes as \ooo.
std::string DecodeOctalEscapes(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3, so the value fits a byte (\377 is 255). An incomplete
        // sequence is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The views point into the caller's text and must not outlive it. Runs of blanks give no empty
// fields.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool UnderSystemTree(std::string_view mountPoint) {
    for (std::string_view tree : {"/proc", "/sys", "/dev", "/run"}) {
        // The added slash keeps a sibling such as /devices from matching /dev.
        if (mountPoint == tree || StartsWith(mountPoint, std::string(tree) + "/")) return true;
    }
    return false;
}

bool IsNetworkType(std::string_view type) {
    static constexpr std::array<std::string_view, 12> network = {
        "nfs", "nfs4", "cifs", "smb3",     "smbfs",      "ncpfs",
        "afs", "ceph", "9p",   "virtiofs", "fuse.sshfs", "fuse.glusterfs"};
    return std::find(network.begin(), network.end(), type) != network.end();
}

bool IsExcludedType(std::string_view type) {
    static constexpr std::array<std::string_view, 33> excluded = {
        "proc",       "sysfs",   "cgroup",    "cgroup2",     "devpts",          "devtmpfs",
        "mqueue",     "debugfs", "tracefs",   "securityfs",  "pstore",          "bpf",
        "configfs",   "fusectl", "hugetlbfs", "autofs",      "binfmt_misc",     "efivarfs",
        "rpc_pipefs", "nsfs",    "selinuxfs", "tmpfs",       "ramfs",           "squashfs",
        "overlay",    "rootfs",  "nfsd",      "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs",
        "ecryptfs",   "aufs",    "none"};
    return std::find(excluded.begin(), excluded.end(), type) != excluded.end();
}

bool IsStorage(const MountLine& mount) {
    // Exclusion comes first: a squashfs image mounted from /dev/loop0 is refused although its
    // device would pass the next test.
    if (IsExcludedType(mount.Type) || UnderSystemTree(mount.MountPoint)) return false;
    // Network shares and zfs datasets have no /dev/ source, so their type admits them.
    return StartsWith(mount.Device, "/dev/") || IsNetworkType(mount.Type) || mount.Type == "zfs";
}

// Containers bind single files (/etc/hosts) from the storage device: those are no drives.
bool NamesSomethingButAFolder(const std::string& mountPoint) {
    struct stat info {};
    // A failed stat gives false, so a mount point that cannot be looked at stays in the table.
    return ::stat(mountPoint.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<DriveMapping> DrivesFromMountTable(std::string_view mountsText) {
    // A later mount on the same point hides the earlier one.
    std::map<std::string, MountLine> visible;
    while (!mountsText.empty()) {
        std::size_t end = mountsText.find('\n');
        std::string_view line = mountsText.substr(0, end);
        mountsText = end == std::string_view::npos ? std::string_view{} : mountsText.substr(end + 1);
        std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < 3) continue;
        MountLine mount{DecodeOctalEscapes(fields[0]), DecodeOctalEscapes(fields[1]), std::string(fields[2])};
        if (mount.MountPoint.empty() || mount.MountPoint.front() != '/') continue;
        // The key is copied before the entry is moved. Types are judged only after the whole table
        // is read, so a tmpfs mounted over a disk hides that disk.
        visible[mount.MountPoint] = std::move(mount);
    }

    std::vector<DriveMapping> table;
    // The root gets C: whatever its type, even an overlay that would be refused as another drive.
    if (visible.count("/") != 0) table.push_back({'C', "/"});
    char next = 'D';
    for (const auto& [point, mount] : visible) {  // std::map: ascending mount point
        if (point == "/" || !IsStorage(mount) || NamesSomethingButAFolder(point)) continue;
        // D to Z is 23 letters; mount points sorting after those get none.
        if (next > 'Z') break;
        // Only an accepted mount uses up a letter: /data and /mnt/usb become D: and E: even with
        // /proc listed after them.
        table.push_back({next++, point});
    }
    return table;
}

// Keeps the text's order and any duplicates; ReadMountPoints drops these through its set.
std::vector<std::string> MountPointsFromMountInfo(std::string_view mountInfoText) {
    std::vector<std::string> points;
    while (!mountInfoText.empty()) {
        std::size_t end = mountInfoText.find('\n');
        std::string_view line = mountInfoText.substr(0, end);
        mountInfoText = end == std::string_view::npos ? std::string_view{} : mountInfoText.substr(end + 1);
        // ID, parent ID, major:minor, root, mount point, ...
        std::vector<std::string_view> fields = Fields(line);
        if (fields.size() >= 5 && !fields[4].empty() && fields[4].front() == '/')
            points.push_back(DecodeOctalEscapes(fields[4]));
    }
    return points;
}

namespace dos {

void ReadMountPoints() {
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream text;
    // If the file cannot be opened nothing is copied, and both sets end up empty.
    text << file.rdbuf();
    std::vector<std::string> points = MountPointsFromMountInfo(text.str());
    MountPoints = std::set<std::string>(points.begin(), points.end());
    // The loop below only adds, so folders from an earlier reading must go first.
    FoldersHoldingMountPoints.clear();
    for (const std::string& point : MountPoints) {
        std::string folder;
        std::string name;
        if (SplitHostPath(point, folder, name)) FoldersHoldingMountPoints.insert(folder);
    }
}

// Looks one level down only: with /mnt/a/b as the sole mount point, /mnt/a gives true and /mnt
// false.
bool FolderMayHoldMountPoints(std::string_view hostFolder) {
    return FoldersHoldingMountPoints.count(std::string(hostFolder)) != 0;
}

// Compares the exact text, so a trailing slash makes a path miss.
bool IsListedMountPoint(std::string_view hostPath) { return MountPoints.count(std::string(hostPath)) != 0; }

}  // namespace dos
}  // namespace platform
