// Internal to the DOS services: the drive table with each drive's current directory,
// the path resolution every service shares, and small host helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.hpp"

namespace platform::dos {

struct Drive {
    DriveMapping Mapping;                  // HostFolder is the canonical host folder
    std::vector<std::string> CurrentPath;  // current directory: host names from the root
    bool Enterable = false;                // the folder existed as a directory at start
    std::uint64_t RootDevice = 0;          // st_dev of the folder (mount-point test)
};

// The drives in letter order and the index of the current one (-1: none).
extern std::vector<Drive> Drives;      // owner: platform/drive_table
extern int CurrentDriveIndex;          // owner: platform/drive_table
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

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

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

// The environment block from the host environment (platform/environment_block).
void BuildEnvironmentBlock();

// Read failures are reported as read faults rather than write faults.
int DosReadErrorFromErrno(int hostErrno);

}  // namespace platform::dos
