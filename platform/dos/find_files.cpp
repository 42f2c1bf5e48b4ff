// Find first / find next over host directories. Each record owns its directory handle;
// name and type come from the directory entry, size and time only when they are read.
#include <cerrno>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos/folder_walk.hpp"

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/terminal/output_pacing.hpp"

namespace platform {

struct FindRecord::State {
    dos::DirectoryReader Reader;  // open until the enumeration ends
    dos::HostFd FolderFd;         // the folder of a single lookup (FindFirstHost)
    std::string Folder;
    std::string Pattern;
    std::uint8_t Mask = 0;
    std::uint64_t RootDevice = 0;  // a directory on another device is a mount point
    bool KnowRootDevice = false;
    std::uint64_t FolderMountId = 0;  // a directory on another mount is a mount point; 0: unknown
    int DotsLeft = 0;  // "." and ".." still to deliver

    // The entry delivered last.
    std::string Name;
    std::uint8_t Attributes = 0;
    bool ReadOnlyKnown = true;  // false: a plain file's permission bits were not read yet
    bool FollowLink = false;    // size and time are those of the link's target
    bool StatDone = false;
    std::int64_t Size = 0;
    std::int64_t ModifiedAt = 0;
    FolderIdentity Identity;  // of a directory, as listed

    void NewEntry(std::string_view name) {
        Name.assign(name);
        Attributes = 0;
        ReadOnlyKnown = true;
        FollowLink = false;
        StatDone = false;
        Size = 0;
        ModifiedAt = 0;
        Identity = {};
    }

    // The folder the entries are in, for stats relative to it.
    [[nodiscard]] int FolderHandle() const { return Reader.IsOpen() ? Reader.Fd() : FolderFd.Get(); }

    void Keep(const dos::EntryStatus& status) {
        StatDone = true;
        // A directory entry carries no size, as the DOS find service gives 0 for one.
        Size = S_ISDIR(status.Mode) ? 0 : status.Size;
        ModifiedAt = status.ModifiedAt;
        Identity = status.Identity;
    }

    // Fills size and time (and a plain file's read-only bit) on first use.
    void FetchDetails() {
        if (StatDone) return;
        StatDone = true;
        dos::EntryStatus status;
        // Gone since it was listed: size 0, earliest date.
        if (FolderHandle() < 0 || !dos::StatEntry(FolderHandle(), Name.c_str(), !FollowLink, status)) return;
        Keep(status);
        if (!ReadOnlyKnown) {
            ReadOnlyKnown = true;
            if ((status.Mode & 0222) == 0) Attributes |= AttrReadOnly;
        }
    }

    // Another filesystem, or another mount of the same one (a bind mount): the host's
    // mount id tells, or, on hosts that give none, the mount table read at start.
    bool IsMountPoint(const dos::EntryStatus& status) const {
        if (KnowRootDevice && status.Identity.Device != RootDevice) return true;
        if (status.Identity.MountId != 0) return FolderMountId != 0 && status.Identity.MountId != FolderMountId;
        return dos::IsListedMountPoint(dos::JoinHost(Folder, Name));
    }

    // The attributes of what a stat found (following no link).
    void AttributesFromStat(const dos::EntryStatus& status, std::uint8_t hidden) {
        if (S_ISDIR(status.Mode)) {
            Attributes = static_cast<std::uint8_t>(AttrDirectory | hidden | (IsMountPoint(status) ? AttrSystem : 0));
        } else if (S_ISREG(status.Mode)) {
            Attributes = static_cast<std::uint8_t>(AttrArchive | hidden | ((status.Mode & 0222) == 0 ? AttrReadOnly : 0));
        } else {
            Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
        }
        Keep(status);
    }

    // A symbolic link is never a directory: one to a regular file is that file, any
    // other (dangling, to a folder, to a device) is a system entry.
    void AttributesOfLink(const dos::EntryStatus* linkStatus, std::uint8_t hidden) {
        dos::EntryStatus target;
        if (dos::StatEntry(FolderHandle(), Name.c_str(), false, target) && S_ISREG(target.Mode)) {
            FollowLink = true;
            AttributesFromStat(target, hidden);
            return;
        }
        Attributes = static_cast<std::uint8_t>(AttrSystem | hidden);
        if (linkStatus != nullptr) Keep(*linkStatus);
        Identity = {};  // never a folder to enter
    }

    // Decides the attributes of a listed entry from its type, with a stat only where the
    // type alone cannot tell (folders for the mount test, links, unknown types).
    void Classify(unsigned char type) {
        auto hidden = static_cast<std::uint8_t>(Name.front() == '.' ? AttrHidden : 0);
        dos::EntryStatus status;
        switch (type) {
            case DT_REG:
                Attributes = static_cast<std::uint8_t>(AttrArchive | hidden);
                ReadOnlyKnown = false;
                return;
            case DT_LNK:
                AttributesOfLink(nullptr, hidden);
                return;
            case DT_DIR:
            case DT_UNKNOWN:
                if (!dos::StatEntry(FolderHandle(), Name.c_str(), true, status)) {
                    Attributes = static_cast<std::uint8_t>((type == DT_DIR ? AttrDirectory : AttrSystem) | hidden);
                    StatDone = true;  // size 0, earliest date, an identity that matches nothing
                    return;
                }
                if (S_ISLNK(status.Mode)) {
                    AttributesOfLink(&status, hidden);
                } else {
                    AttributesFromStat(status, hidden);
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
            StatDone = true;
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
            Classify(type);
            if (DeliveredForMask(Attributes, Mask)) return DosOk;
        }
        return DosNoMoreFiles;
    }

    // The mount id of the open folder, for the mount-point test of its entries.
    void NoteFolderMount() {
        dos::EntryStatus status;
        if (FolderHandle() >= 0 && dos::StatEntry(FolderHandle(), "", true, status)) FolderMountId = status.Identity.MountId;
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

ListedFolder FindRecord::Listed() const {
    if (!state_) return {};
    return {state_->Name, state_->Identity};
}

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

// Where the last component of a find pattern begins.
std::size_t NameStart(std::string_view dosPattern) {
    std::size_t nameStart = dosPattern.size();
    while (nameStart > 0 && !IsSeparator(dosPattern[nameStart - 1])) --nameStart;
    if (nameStart == 0 && dosPattern.size() >= 2 && dosPattern[1] == ':') nameStart = 2;
    return nameStart;
}

// Starts the enumeration of the folder the state has opened.
int BeginEnumeration(FindRecord::State& state, bool atRoot) {
    if (!dos::IsValidDosPattern(state.Pattern)) {
        state.Release();
        return DosFileNotFound;
    }
    if (state.FolderMountId == 0) state.NoteFolderMount();
    state.DotsLeft = !atRoot && (state.Mask & AttrDirectory) != 0 ? 2 : 0;
    return state.Step();
}

// The subfolder of an open folder that a typed name means: the exact name, else the
// first entry equal to it ignoring ASCII case. Never a link, never up.
int OpenTypedChild(int folderFd, std::string_view typed, std::string& hostName, dos::HostFd& child) {
    if (typed == "..") return DosPathNotFound;
    hostName.assign(typed);
    int error = dos::OpenChildFolder(folderFd, hostName.c_str(), nullptr, child);
    if (error != DosPathNotFound) return error;
    dos::DirectoryReader reader;
    if (reader.OpenAt(folderFd, ".") != 0) return DosPathNotFound;
    std::string_view name;
    unsigned char type = 0;
    while (reader.Next(name, type)) {
        if (!dos::EqualIgnoringAsciiCase(name, typed)) continue;
        hostName.assign(name);
        return dos::OpenChildFolder(folderFd, hostName.c_str(), nullptr, child);
    }
    return DosPathNotFound;
}

}  // namespace

int FindFirst(std::string_view dosPattern, std::uint8_t attrMask, FindRecord& record) {
    record.state_ = std::make_unique<FindRecord::State>();  // releases an earlier enumeration
    FindRecord::State& state = *record.state_;
    std::size_t nameStart = NameStart(dosPattern);
    state.Pattern.assign(dosPattern.substr(nameStart));
    state.Mask = attrMask;

    bool atRoot = false;
    if (int error = OpenPatternFolder(dosPattern.substr(0, nameStart), state, atRoot); error != DosOk) {
        state.Release();
        return error;
    }
    return BeginEnumeration(state, atRoot);
}

int FindFirstIn(FolderWalk& walk, std::string_view pattern, std::uint8_t attrMask, FindRecord& record) {
    record.state_ = std::make_unique<FindRecord::State>();
    FindRecord::State& state = *record.state_;
    dos::WalkFolderView view;
    if (!dos::CurrentWalkFolder(walk, view)) return DosPathNotFound;
    std::size_t nameStart = NameStart(pattern);
    state.Pattern.assign(pattern.substr(nameStart));
    state.Mask = attrMask;
    state.RootDevice = view.DriveDevice;
    state.KnowRootDevice = true;
    state.Folder = *view.Host;

    // A folder part of the pattern, followed down from the walk's folder.
    int folderFd = view.Fd;
    bool atRoot = view.AtDriveRoot;
    bool stepped = false;
    dos::HostFd below;
    std::string_view folderPart = pattern.substr(0, nameStart);
    while (!folderPart.empty()) {
        std::size_t end = 0;
        while (end < folderPart.size() && !IsSeparator(folderPart[end])) ++end;
        std::string_view typed = folderPart.substr(0, end);
        folderPart.remove_prefix(end < folderPart.size() ? end + 1 : end);
        if (typed.empty() || typed == ".") continue;
        std::string hostName;
        dos::HostFd child;
        if (int error = OpenTypedChild(folderFd, typed, hostName, child); error != DosOk) return error;
        below = std::move(child);
        folderFd = below.Get();
        state.Folder = dos::JoinHost(state.Folder, hostName);
        atRoot = false;
        stepped = true;
    }
    if (int failure = state.Reader.OpenAt(folderFd, "."); failure != 0) return OpenFailure(failure);
    if (!stepped) state.FolderMountId = view.MountId;
    return BeginEnumeration(state, atRoot);
}

int FindFirstHost(std::string_view hostPath, std::uint8_t attrMask, FindRecord& record) {
    PresentIfDue();  // called once per entry in long runs of lookups without output
    record.state_ = std::make_unique<FindRecord::State>();
    FindRecord::State& state = *record.state_;
    std::string name;
    if (!dos::SplitHostPath(hostPath, state.Folder, name)) return DosFileNotFound;
    state.NewEntry(name);
    state.Mask = attrMask;

    if (int error = dos::OpenHostFolder(state.Folder, state.FolderFd); error != DosOk) return error;
    dos::EntryStatus status;
    if (!dos::StatEntry(state.FolderFd.Get(), state.Name.c_str(), true, status)) return DosErrorFromErrno(errno);
    if (dos::Drive* drive = dos::DriveHolding(state.Folder); drive != nullptr) {
        state.RootDevice = drive->RootDevice;
        state.KnowRootDevice = true;
    } else if (dos::EntryStatus folder; dos::StatEntry(state.FolderFd.Get(), "", true, folder)) {
        state.RootDevice = folder.Identity.Device;
        state.KnowRootDevice = true;
    }
    state.NoteFolderMount();
    auto hidden = static_cast<std::uint8_t>(state.Name.front() == '.' ? AttrHidden : 0);
    if (S_ISLNK(status.Mode)) {
        state.AttributesOfLink(&status, hidden);
    } else {
        state.AttributesFromStat(status, hidden);
    }
    return DeliveredForMask(state.Attributes, attrMask) ? DosOk : DosFileNotFound;
}

int FindNext(FindRecord& record) {
    if (!record.state_) return DosNoMoreFiles;
    return record.state_->Step();
}

}  // namespace platform
