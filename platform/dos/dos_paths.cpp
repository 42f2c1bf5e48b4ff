// DOS paths on the host: drive letters, both separators, "." and "..", names looked up
// exactly first and then ignoring case; the current directory of each drive.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/dos/dos_state.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/host_text.hpp"

namespace platform {
namespace dos {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

enum class Lookup { Found, Missing, PathError };

// The entry of folder that the typed name means: the exact name, else the first entry
// equal to it ignoring case (in every script, as DOS ignored case for every letter).
Lookup LookupName(const std::string& folder, std::string_view typed, std::string& found) {
    found.assign(typed);
    struct stat info {};
    if (::lstat(JoinHost(folder, typed).c_str(), &info) == 0) return Lookup::Found;
    if (errno == ENOTDIR) return Lookup::PathError;
    if (errno != ENOENT) return Lookup::Found;  // not searchable: the operation itself reports it

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return errno == ENOENT || errno == ENOTDIR ? Lookup::PathError : Lookup::Missing;
    while (dirent* entry = ::readdir(dir.get())) {
        if (EqualIgnoringCase(entry->d_name, typed)) {
            found = entry->d_name;
            return Lookup::Found;
        }
    }
    return Lookup::Missing;
}

}  // namespace

std::string JoinHost(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string JoinHost(std::string_view root, const std::vector<std::string>& components) {
    std::string path(root);
    for (const std::string& component : components) path = JoinHost(path, component);
    return path.empty() ? "/" : path;
}

std::vector<std::string> SplitHost(std::string_view hostPath) {
    std::vector<std::string> parts;
    while (!hostPath.empty()) {
        std::size_t end = hostPath.find('/');
        std::string_view part = hostPath.substr(0, end);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        hostPath = end == std::string_view::npos ? std::string_view{} : hostPath.substr(end + 1);
    }
    return parts;
}

int SplitDosPath(std::string_view dosPath, DosPathParts& parts) {
    EnsureStarted();
    parts = {};
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        char letter = AsciiUpper(dosPath[0]);
        if (letter < 'A' || letter > 'Z') return DosInvalidDrive;
        parts.Target = FindDrive(letter);
        dosPath.remove_prefix(2);
    } else if (CurrentDriveIndex >= 0) {
        parts.Target = &Drives[static_cast<std::size_t>(CurrentDriveIndex)];
    }
    if (parts.Target == nullptr || !parts.Target->Enterable) return DosInvalidDrive;
    parts.FromRoot = !dosPath.empty() && IsSeparator(dosPath.front());
    while (!dosPath.empty()) {
        std::size_t end = 0;
        while (end < dosPath.size() && !IsSeparator(dosPath[end])) ++end;
        if (end > 0) parts.Components.push_back(dosPath.substr(0, end));
        dosPath.remove_prefix(end < dosPath.size() ? end + 1 : end);
    }
    return DosOk;
}

int ResolvePath(std::string_view dosPath, ResolvedPath& out) {
    out = {};
    DosPathParts parts;
    if (int error = SplitDosPath(dosPath, parts); error != DosOk) return error;
    out.Target = parts.Target;
    const std::string& root = parts.Target->Mapping.HostFolder;
    if (!parts.FromRoot) out.Components = parts.Target->CurrentPath;

    for (std::size_t i = 0; i < parts.Components.size(); ++i) {
        std::string_view typed = parts.Components[i];
        if (!out.LastExists) return DosPathNotFound;  // a missing folder on the way
        if (typed == ".") continue;
        if (typed == "..") {
            if (!out.Components.empty()) out.Components.pop_back();  // the root's parent is the root
            continue;
        }
        std::string name;
        switch (LookupName(JoinHost(root, out.Components), typed, name)) {
            case Lookup::Found:
                break;
            case Lookup::Missing:
                out.LastExists = false;  // a new name keeps the case it was typed in
                break;
            case Lookup::PathError:
                return DosPathNotFound;
        }
        out.Components.push_back(std::move(name));
    }
    out.Host = JoinHost(root, out.Components);
    return DosOk;
}

int FollowCurrentDirectory() {
    if (CurrentDriveIndex < 0) return DosInvalidDrive;
    const Drive& drive = Drives[static_cast<std::size_t>(CurrentDriveIndex)];
    if (!drive.Enterable) return DosInvalidDrive;
    if (::chdir(JoinHost(drive.Mapping.HostFolder, drive.CurrentPath).c_str()) != 0) {
        int code = DosErrorFromErrno(errno);
        return code == DosFileNotFound ? DosPathNotFound : code;
    }
    return DosOk;
}

namespace {

// Makes the folder the current directory of its drive and that drive the current one.
int EnterFolder(Drive& drive, std::vector<std::string> components) {
    std::string host = JoinHost(drive.Mapping.HostFolder, components);
    struct stat info {};
    if (::stat(host.c_str(), &info) != 0) {
        int code = DosErrorFromErrno(errno);
        return code == DosFileNotFound ? DosPathNotFound : code;
    }
    if (!S_ISDIR(info.st_mode)) return DosPathNotFound;
    if (::chdir(host.c_str()) != 0) {
        int code = DosErrorFromErrno(errno);
        return code == DosFileNotFound ? DosPathNotFound : code;
    }
    drive.CurrentPath = std::move(components);
    CurrentDriveIndex = static_cast<int>(&drive - Drives.data());
    return DosOk;
}

}  // namespace
}  // namespace dos

std::optional<std::string> ResolveDosPath(std::string_view dosPath, int* error) {
    dos::ResolvedPath resolved;
    int code = dos::ResolvePath(dosPath, resolved);
    if (error != nullptr) *error = code;
    if (code != DosOk) return std::nullopt;
    return resolved.Host;
}

std::string GetCurrentDirectory() {
    dos::EnsureStarted();
    std::string text(1, CurrentDrive());
    text += ":\\";
    if (dos::CurrentDriveIndex < 0) return text;
    const auto& path = dos::Drives[static_cast<std::size_t>(dos::CurrentDriveIndex)].CurrentPath;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += '\\';
        text += path[i];
    }
    return text;
}

int ChangeDirectory(std::string_view dosPath) {
    if (dosPath.empty()) return DosPathNotFound;
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosPath, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosPathNotFound;
    return dos::EnterFolder(*resolved.Target, std::move(resolved.Components));
}

int ChangeDirectoryToHostFolder(std::string_view hostFolder) {
    std::vector<std::string> rest;
    dos::Drive* drive = dos::DriveHolding(hostFolder, &rest);
    if (drive == nullptr) {
        // The folder may be named through a link: try its canonical form.
        std::string text(hostFolder);
        if (char* real = ::realpath(text.c_str(), nullptr); real != nullptr) {
            drive = dos::DriveHolding(real, &rest);
            std::free(real);  // NOLINT: realpath's buffer
        }
    }
    if (drive == nullptr) return DosPathNotFound;
    // Opened one name at a time from the drive's root: a folder of any depth is entered,
    // and a folder turned into a link since it was listed is not followed out of the drive.
    dos::HostFd folder;
    if (int error = dos::OpenHostFolder(dos::JoinHost(drive->Mapping.HostFolder, rest), folder);
        error != DosOk) {
        return error;
    }
    if (::fchdir(folder.Get()) != 0) {
        int code = DosErrorFromErrno(errno);
        return code == DosFileNotFound ? DosPathNotFound : code;
    }
    drive->CurrentPath = std::move(rest);
    dos::CurrentDriveIndex = static_cast<int>(drive - dos::Drives.data());
    return DosOk;
}

}  // namespace platform
