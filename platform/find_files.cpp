// Find first / find next over host directories. Each record owns its directory handle;
// name and type come from the directory entry, size and time only when they are read.
#include <cerrno>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos_directory_reader.hpp"
#include "platform/dos_state.hpp"
#include "platform/output_pacing.hpp"

namespace platform {

struct FindRecord::State {
    dos::DirectoryReader Reader;  // open until the enumeration ends
    std::string Folder;
    std::string Pattern;
    std::uint8_t Mask = 0;
    std::uint64_t RootDevice = 0;  // a directory on another device is a mount point
    bool KnowRootDevice = false;
    int DotsLeft = 0;  // "." and ".." still to deliver

    // The entry delivered last.
    std::string Name;
    std::uint8_t Attributes = 0;
    bool ReadOnlyKnown = true;  // false: a plain file's permission bits were not read yet
    bool FollowLink = false;    // size and time are those of the link's target
    bool StatDone = false;
    std::int64_t Size = 0;
    std::int64_t ModifiedAt = 0;

    void NewEntry(std::string_view name) {
        Name.assign(name);
        Attributes = 0;
        ReadOnlyKnown = true;
        FollowLink = false;
        StatDone = false;
        Size = 0;
        ModifiedAt = 0;
    }

    void Keep(const struct stat& info) {
        StatDone = true;
        Size = static_cast<std::int64_t>(info.st_size);
        ModifiedAt = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    }

    // Fills size and time (and a plain file's read-only bit) on first use.
    void FetchDetails() {
        if (StatDone) return;
        StatDone = true;
        struct stat info {};
        int flags = FollowLink ? 0 : AT_SYMLINK_NOFOLLOW;
        int failed = Reader.IsOpen() ? ::fstatat(Reader.Fd(), Name.c_str(), &info, flags)
                                     : ::fstatat(AT_FDCWD, dos::JoinHost(Folder, Name).c_str(), &info, flags);
        if (failed != 0) return;  // gone since it was listed: size 0, earliest date
        Keep(info);
        if (!ReadOnlyKnown) {
            ReadOnlyKnown = true;
            if ((info.st_mode & 0222) == 0) Attributes |= AttrReadOnly;
        }
    }

    bool IsMountPoint(const struct stat& info) const {
        return KnowRootDevice && static_cast<std::uint64_t>(info.st_dev) != RootDevice;
    }

    // The attributes of what a stat found (following no link).
    void AttributesFromStat(const struct stat& info, std::uint8_t hidden) {
        if (S_ISDIR(info.st_mode)) {
            Attributes = static_cast<std::uint8_t>(AttrDirectory | hidden | (IsMountPoint(info) ? AttrSystem : 0));
            Keep(info);
        } else if (S_ISREG(info.st_mode)) {
            Attributes = static_cast<std::uint8_t>(AttrArchive | hidden | ((info.st_mode & 0222) == 0 ? AttrReadOnly : 0));
            Keep(info);
        } else {
            Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
            Keep(info);
        }
    }

    // A symbolic link is never a directory: one to a regular file is that file, any
    // other (dangling, to a folder, to a device) is a system entry.
    void AttributesOfLink(int dirFd, const char* statName, const struct stat* linkInfo, std::uint8_t hidden) {
        struct stat target {};
        if (::fstatat(dirFd, statName, &target, 0) == 0 && S_ISREG(target.st_mode)) {
            FollowLink = true;
            AttributesFromStat(target, hidden);
            return;
        }
        Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
        if (linkInfo != nullptr) Keep(*linkInfo);
    }

    // Decides the attributes of a listed entry from its type, with a stat only where the
    // type alone cannot tell (folders for the mount test, links, unknown types).
    void Classify(int dirFd, const char* statName, unsigned char type) {
        auto hidden = static_cast<std::uint8_t>(Name.front() == '.' ? AttrHidden : 0);
        struct stat info {};
        switch (type) {
            case DT_REG:
                Attributes = static_cast<std::uint8_t>(AttrArchive | hidden);
                ReadOnlyKnown = false;
                return;
            case DT_LNK:
                AttributesOfLink(dirFd, statName, nullptr, hidden);
                return;
            case DT_DIR:
            case DT_UNKNOWN:
                if (::fstatat(dirFd, statName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    Attributes = static_cast<std::uint8_t>((type == DT_DIR ? AttrDirectory : AttrSystem) | hidden);
                    return;
                }
                if (S_ISLNK(info.st_mode)) {
                    AttributesOfLink(dirFd, statName, &info, hidden);
                } else {
                    AttributesFromStat(info, hidden);
                }
                return;
            default:  // FIFO, socket, device
                Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
                return;
        }
    }

    // The next entry that matches the pattern and the mask: 0, or 18 at the end (or the
    // code of a directory that could not be read further).
    int Step() {
        while (DotsLeft > 0) {
            std::string_view dots = DotsLeft == 2 ? "." : "..";
            --DotsLeft;
            if (!MatchesDosPattern(Pattern, dots)) continue;
            NewEntry(dots);
            Attributes = AttrDirectory;
            return DosOk;
        }
        std::string_view name;
        unsigned char type = 0;
        while (Reader.IsOpen()) {
            if (!Reader.Next(name, type)) {
                int failure = Reader.Error();
                Reader.Close();
                return failure != 0 ? dos::DosReadErrorFromErrno(failure) : DosNoMoreFiles;
            }
            if (!MatchesDosPattern(Pattern, name)) continue;
            NewEntry(name);
            Classify(Reader.Fd(), Name.c_str(), type);
            if (DeliveredForMask(Attributes, Mask)) return DosOk;
        }
        return DosNoMoreFiles;
    }

    void Release() { Reader.Close(); }
};

FindRecord::FindRecord() = default;
FindRecord::~FindRecord() = default;
FindRecord::FindRecord(FindRecord&&) noexcept = default;
FindRecord& FindRecord::operator=(FindRecord&&) noexcept = default;

std::string_view FindRecord::Name() const { return state_ ? std::string_view(state_->Name) : std::string_view{}; }

std::uint8_t FindRecord::Attr() const {
    if (!state_) return 0;
    if (!state_->ReadOnlyKnown) state_->FetchDetails();
    return state_->Attributes;
}

bool FindRecord::IsPlainDirectory() const { return state_ && state_->Attributes == AttrDirectory; }

std::uint32_t FindRecord::Time() {
    if (!state_) return dos::PackDosTime(0);
    state_->FetchDetails();
    return dos::PackDosTime(state_->ModifiedAt);
}

std::int64_t FindRecord::Size() {
    if (!state_) return 0;
    state_->FetchDetails();
    return state_->Size;
}

std::string FindRecord::HostPath() const { return state_ ? dos::JoinHost(state_->Folder, state_->Name) : std::string{}; }

std::string_view FindRecord::HostFolder() const { return state_ ? std::string_view(state_->Folder) : std::string_view{}; }

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int OpenFailure(int hostErrno) {
    int code = DosErrorFromErrno(hostErrno);
    return code == DosFileNotFound ? DosPathNotFound : code;
}

// Opens the folder part of a find pattern. The walk names folders by their exact host
// names, so the joined path is tried first; only when that fails are the names looked
// up one by one ignoring case.
int OpenPatternFolder(std::string_view folderPart, FindRecord::State& state, bool& atRoot) {
    dos::DosPathParts parts;
    if (int error = dos::SplitDosPath(folderPart, parts); error != DosOk) return error;
    state.RootDevice = parts.Target->RootDevice;
    state.KnowRootDevice = true;

    bool plainNames = true;
    for (std::string_view component : parts.Components) plainNames = plainNames && component != "." && component != "..";
    if (plainNames) {
        std::vector<std::string> components = parts.FromRoot ? std::vector<std::string>{} : parts.Target->CurrentPath;
        for (std::string_view component : parts.Components) components.emplace_back(component);
        state.Folder = dos::JoinHost(parts.Target->Mapping.HostFolder, components);
        int failure = state.Reader.Open(state.Folder);
        if (failure == 0) {
            atRoot = components.empty();
            return DosOk;
        }
        if (failure != ENOENT && failure != ENOTDIR) return OpenFailure(failure);
    }

    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(folderPart, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosPathNotFound;
    state.Folder = resolved.Host;
    if (int failure = state.Reader.Open(state.Folder); failure != 0) return OpenFailure(failure);
    atRoot = resolved.Components.empty();
    return DosOk;
}

}  // namespace

int FindFirst(std::string_view dosPattern, std::uint8_t attrMask, FindRecord& record) {
    record.state_ = std::make_unique<FindRecord::State>();  // releases an earlier enumeration
    FindRecord::State& state = *record.state_;

    std::size_t nameStart = dosPattern.size();
    while (nameStart > 0 && !IsSeparator(dosPattern[nameStart - 1])) --nameStart;
    if (nameStart == 0 && dosPattern.size() >= 2 && dosPattern[1] == ':') nameStart = 2;
    std::string_view folderPart = dosPattern.substr(0, nameStart);
    state.Pattern.assign(dosPattern.substr(nameStart));
    state.Mask = attrMask;

    bool atRoot = false;
    if (int error = OpenPatternFolder(folderPart, state, atRoot); error != DosOk) {
        state.Release();
        return error;
    }
    if (!dos::IsValidDosPattern(state.Pattern)) {
        state.Release();
        return DosFileNotFound;
    }
    state.DotsLeft = !atRoot && (attrMask & AttrDirectory) != 0 ? 2 : 0;
    return state.Step();
}

int FindFirstHost(std::string_view hostPath, std::uint8_t attrMask, FindRecord& record) {
    PresentIfDue();  // called once per entry in long runs of lookups without output
    record.state_ = std::make_unique<FindRecord::State>();
    FindRecord::State& state = *record.state_;
    std::string path(hostPath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return DosFileNotFound;
    state.Folder = slash == 0 ? "/" : path.substr(0, slash);
    state.NewEntry(std::string_view(path).substr(slash + 1));
    state.Mask = attrMask;

    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return DosErrorFromErrno(errno);
        struct stat folder {};
        return ::stat(state.Folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) ? DosFileNotFound : DosPathNotFound;
    }
    if (dos::Drive* drive = dos::DriveHolding(state.Folder); drive != nullptr) {
        state.RootDevice = drive->RootDevice;
        state.KnowRootDevice = true;
    } else if (struct stat folder {}; ::stat(state.Folder.c_str(), &folder) == 0) {
        state.RootDevice = folder.st_dev;
        state.KnowRootDevice = true;
    }
    auto hidden = static_cast<std::uint8_t>(state.Name.front() == '.' ? AttrHidden : 0);
    if (S_ISLNK(info.st_mode)) {
        state.AttributesOfLink(AT_FDCWD, path.c_str(), &info, hidden);
    } else {
        state.AttributesFromStat(info, hidden);
    }
    return DeliveredForMask(state.Attributes, attrMask) ? DosOk : DosFileNotFound;
}

int FindNext(FindRecord& record) {
    if (!record.state_) return DosNoMoreFiles;
    return record.state_->Step();
}

}  // namespace platform
