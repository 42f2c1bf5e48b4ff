// The drive table, the current drive and each drive's current directory, built at start
// from VELK_DRIVES or the host mount table and the host working directory.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/dos/dos_state.hpp"
#include "platform/text/ascii.hpp"

namespace platform {
namespace dos {

std::vector<Drive> Drives;              // owner: platform/drive_table
int CurrentDriveIndex = -1;             // owner: platform/drive_table
std::vector<DriveMapping> PublicTable;  // owner: platform/drive_table

namespace {

bool Started = false;  // owner: platform/drive_table

std::string ReadMountTable() {
    std::ifstream mounts("/proc/self/mounts");
    std::ostringstream text;
    text << mounts.rdbuf();
    return text.str();
}

std::string HostWorkingDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The drive of a table entry; a relative folder is taken from startFolder.
Drive MakeDrive(const DriveMapping& mapping, const std::string& startFolder) {
    Drive drive;
    drive.Mapping = mapping;
    if (mapping.HostFolder.empty()) return drive;
    if (mapping.HostFolder.front() != '/') {
        std::string absolute =
            (std::filesystem::path(startFolder) / mapping.HostFolder).lexically_normal().string();
        while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
        drive.Mapping.HostFolder = absolute;
    }
    // The canonical folder, so that the working directory and kept entry paths match it.
    if (char* real = ::realpath(drive.Mapping.HostFolder.c_str(), nullptr); real != nullptr) {
        drive.Mapping.HostFolder = real;
        std::free(real);  // NOLINT: realpath's buffer
    }
    struct stat info {};
    if (::stat(drive.Mapping.HostFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        drive.Enterable = true;
        drive.RootDevice = info.st_dev;
    }
    return drive;
}

}  // namespace

void EnsureStarted() {
    if (!Started) StartDosServices();
}

Drive* FindDrive(char letter) {
    EnsureStarted();
    letter = AsciiUpper(letter);
    for (Drive& drive : Drives) {
        if (drive.Mapping.Letter == letter) return &drive;
    }
    return nullptr;
}

Drive* DriveHolding(std::string_view hostPath, std::vector<std::string>* rest) {
    EnsureStarted();
    std::vector<std::string> pathParts = SplitHost(hostPath);
    Drive* best = nullptr;
    std::size_t bestLength = 0;
    for (Drive& drive : Drives) {
        if (!drive.Enterable) continue;
        std::vector<std::string> rootParts = SplitHost(drive.Mapping.HostFolder);
        if (rootParts.size() > pathParts.size()) continue;
        if (!std::equal(rootParts.begin(), rootParts.end(), pathParts.begin())) continue;
        if (best == nullptr || rootParts.size() > bestLength) {
            best = &drive;
            bestLength = rootParts.size();
        }
    }
    if (best != nullptr && rest != nullptr) {
        rest->assign(pathParts.begin() + static_cast<std::ptrdiff_t>(bestLength), pathParts.end());
    }
    return best;
}

}  // namespace dos

void StartDosServices() {
    using namespace dos;
    Started = true;
    Drives.clear();
    PublicTable.clear();
    CurrentDriveIndex = -1;

    std::vector<DriveMapping> table;
    if (const char* setting = std::getenv("VELK_DRIVES"); setting != nullptr && *setting != '\0') {
        table = ParseDriveSetting(setting);
    }
    // A setting without one usable entry would leave no drive at all.
    if (table.empty()) table = DrivesFromMountTable(ReadMountTable());
    if (table.empty()) table.push_back({'C', "/"});

    ReadMountPoints();
    const std::string startFolder = HostWorkingDirectory();
    for (const DriveMapping& mapping : table) {
        Drives.push_back(MakeDrive(mapping, startFolder));
        PublicTable.push_back(Drives.back().Mapping);
    }

    std::vector<std::string> rest;
    if (Drive* holder = DriveHolding(startFolder, &rest); holder != nullptr) {
        CurrentDriveIndex = static_cast<int>(holder - Drives.data());
        holder->CurrentPath = std::move(rest);
    } else {
        // The first drive that can be entered: starting on one that cannot would leave a
        // start directory that the end of the program could never change back to.
        CurrentDriveIndex = 0;
        for (std::size_t i = 0; i < Drives.size(); ++i) {
            if (Drives[i].Enterable) {
                CurrentDriveIndex = static_cast<int>(i);
                break;
            }
        }
        FollowCurrentDirectory();
    }
    BuildEnvironmentBlock(startFolder);
}

const std::vector<DriveMapping>& DriveTable() {
    dos::EnsureStarted();
    return dos::PublicTable;
}

char CurrentDrive() {
    dos::EnsureStarted();
    if (dos::CurrentDriveIndex < 0) return 'C';
    return dos::Drives[static_cast<std::size_t>(dos::CurrentDriveIndex)].Mapping.Letter;
}

std::int64_t FreeSpaceOfCurrentDrive() {
    dos::EnsureStarted();
    if (dos::CurrentDriveIndex < 0) return -1;
    const dos::Drive& drive = dos::Drives[static_cast<std::size_t>(dos::CurrentDriveIndex)];
    if (!drive.Enterable) return -1;
    std::string folder = dos::JoinHost(drive.Mapping.HostFolder, drive.CurrentPath);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0 && ::statvfs(drive.Mapping.HostFolder.c_str(), &info) != 0)
        return -1;
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    unsigned long long blocks = info.f_bavail;
    unsigned long long blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (blockSize != 0 && blocks > most / blockSize) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

}  // namespace platform
