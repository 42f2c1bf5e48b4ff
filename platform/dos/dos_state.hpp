// Internal to the DOS services: the drive table with each drive's current directory,
// the path resolution every service shares, and small host helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.hpp"

namespace platform::dos {

struct Drive {
    DriveMapping Mapping;                  // HostFolder is the canonical host folder
    std::vector<std::string> CurrentPath;  // current directory: host names from the root
    bool Enterable = false;                // the folder existed as a directory at start
    std::uint64_t RootDevice = 0;          // st_dev of the folder (mount-point test)
};

// The drives in letter order and the index of the current one (-1: none).
extern std::vector<Drive> Drives;              // owner: platform/drive_table
extern int CurrentDriveIndex;                  // owner: platform/drive_table
extern std::vector<DriveMapping> PublicTable;  // owner: platform/drive_table

// Starts the services when nobody did yet (tests of other modules call in directly).
void EnsureStarted();

Drive* FindDrive(char letter);
// The drive whose folder holds the host path (longest match), with the rest of the path.
Drive* DriveHolding(std::string_view hostPath, std::vector<std::string>* rest = nullptr);

// Host path of a folder below a drive root: root "/" plus components joined by "/".
std::string JoinHost(std::string_view root, const std::vector<std::string>& components);
std::string JoinHost(std::string_view folder, std::string_view name);
// The parts of a host path between "/" separators ("." and empty parts dropped).
std::vector<std::string> SplitHost(std::string_view hostPath);

// A DOS path taken apart: the drive it names and the components after it.
struct DosPathParts {
    Drive* Target = nullptr;
    bool FromRoot = false;
    std::vector<std::string_view> Components;  // as typed, "." and ".." included
};
// 0, or 15 when the drive letter names no drive or one that cannot be entered.
int SplitDosPath(std::string_view dosPath, DosPathParts& parts);

struct ResolvedPath {
    Drive* Target = nullptr;
    std::vector<std::string> Components;  // from the drive root, host names
    bool LastExists = true;               // false: the last component names nothing yet
    std::string Host;                     // the full host path
};
// Resolves a DOS path: exact names first, else the first entry equal ignoring ASCII case.
// The last component may name nothing (kept as typed); a missing folder on the way is 3.
int ResolvePath(std::string_view dosPath, ResolvedPath& out);

// Makes the host working directory follow the current drive's current directory.
int FollowCurrentDirectory();

// False for a find pattern with more than one dot in its last component.
bool IsValidDosPattern(std::string_view pattern);

// A host modification time (seconds since 1970) in the DOS packed form, local time,
// held to the years DOS can show (1980 to 2107).
std::uint32_t PackDosTime(std::int64_t unixSeconds);

// The environment block from the host environment (platform/environment_block); a
// relative COMSPEC is taken from startFolder.
void BuildEnvironmentBlock(const std::string& startFolder);

// Read failures are reported as read faults rather than write faults.
int DosReadErrorFromErrno(int hostErrno);

// ---- host folders opened one name at a time (platform/host_folders) --------------

// An open host descriptor, closed when it goes away or is reset.
class HostFd {
public:
    HostFd() = default;
    explicit HostFd(int fd) : fd_(fd) {}
    ~HostFd() { Reset(); }
    HostFd(HostFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HostFd& operator=(HostFd&& other) noexcept;
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// The status of an entry (no link followed when noFollow is set): mode, size, time,
// identity. False with errno set on failure. dirFd and name as for fstatat; an empty name
// with AT_EMPTY_PATH semantics looks at dirFd itself.
struct EntryStatus {
    unsigned Mode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedAt = 0;
    FolderIdentity Identity;
};
bool StatEntry(int dirFd, const char* name, bool noFollow, EntryStatus& status);

// A folder that cannot be opened: a name on the way that is missing, not a folder or a
// link means the path names nothing (3).
int FolderOpenFailure(int hostErrno);
// The folder seen is the one expected (device, inode, and mount when both tell it).
bool SameFolder(const FolderIdentity& expected, const FolderIdentity& seen);

// Opens one folder below an open one (O_PATH): never through a symbolic link, and only
// when it is the folder expected (when expected is given). 0 or a DOS error code: 3 when
// the name is missing, not a folder, a link, or now another folder.
int OpenChildFolder(int parentFd, const char* name, const FolderIdentity* expected, HostFd& out);

// Opens a host folder (O_PATH). Below a drive it is opened from the drive's root one name
// at a time, never through a symbolic link, so a path of any length works and a folder
// turned into a link on the way is not followed; a folder outside every drive is opened
// by its path. 0 or a DOS error code (3 when a name on the way is missing or no folder).
int OpenHostFolder(std::string_view hostFolder, HostFd& out);

// Splits a host path into its folder and last name (false when it has no name).
bool SplitHostPath(std::string_view hostPath, std::string& folder, std::string& name);

// Opens a host file with open(2) flags, its folder opened as OpenHostFolder does and a
// link in its last name followed only while it stays inside the drive (OpenInsideDrive).
// The descriptor or -1 with the DOS error code in *error (5 for a link out of the drive).
int OpenHostFile(std::string_view hostPath, int flags, int* error);

// The mount points the host mount table lists, read at start: the test for a mount point
// on hosts that do not give a file's mount id.
bool IsListedMountPoint(std::string_view hostPath);
void ReadMountPoints();

// ---- the folder a walk stands in (platform/folder_walk) --------------------------

struct WalkFolderView {
    int Fd = -1;                        // O_PATH descriptor of the folder
    const std::string* Host = nullptr;  // its host path
    std::uint64_t MountId = 0;          // 0: not known
    std::uint64_t DriveDevice = 0;      // st_dev of the drive's root
    bool AtDriveRoot = false;
};
// False when the walk stands nowhere or its folder was lost on the way back up.
bool CurrentWalkFolder(const FolderWalk& walk, WalkFolderView& view);

}  // namespace platform::dos
