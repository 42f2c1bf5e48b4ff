// The chain of folders a walk stands in, from its start folder down. Each level keeps its
// folder open (O_PATH) so that its subfolders are opened relative to it; only the deepest
// levels stay open, and a level closed to save descriptors is found again from its child
// through ".." and taken only when it is still the same folder.
#include "platform/dos/folder_walk.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>
#include <vector>

#include "platform/console/runtime.hpp"
#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"
#include "platform/dos/read_ahead.hpp"

namespace platform {
namespace {

// Levels kept open at most; deeper trees reopen their upper levels on the way back.
constexpr std::size_t OpenLevelsKept = 64;

// Filesystems whose directory entries carry the inode number a stat of the entry gives, so
// that a listing alone tells a subfolder's identity. Others (overlays, network and FUSE
// filesystems, subvolumes) are asked entry by entry.
bool InodesFromListing(int folderFd) {
    struct statfs info {};
    if (::fstatfs(folderFd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// Opens a listed subfolder as a path handle: kept in the parent's mount and off every link
// by the open itself where the host can, otherwise checked against the listing's identity.
int OpenListedFolder(int parentFd, const ListedFolder& folder, dos::HostFd& out) {
    const int fd = dos::OpenFolderInDrive(parentFd, folder.Name.c_str(), O_PATH);
    if (fd >= 0) {
        out.Reset(fd);
        return DosOk;
    }
    if (errno == ENOSYS) return dos::OpenChildFolder(parentFd, folder.Name.c_str(), &folder.Identity, out);
    // A mount point or a link where the folder was: not the folder listed.
    return errno == EXDEV ? DosPathNotFound : dos::FolderOpenFailure(errno);
}

}  // namespace

struct FolderWalk::State {
    struct Level {
        dos::HostFd Fd;
        int Borrowed = -1;  // a folder read ahead: the read-ahead's descriptor, open while entered
        [[nodiscard]] int Handle() const { return Fd.IsOpen() ? Fd.Get() : Borrowed; }
        [[nodiscard]] bool IsOpen() const { return Handle() >= 0; }
        std::string Host;
        FolderIdentity Identity;
        bool Lost = false;                            // closed and not found again
        dos::ReadAheadFolder* Node = nullptr;         // its place in the read-ahead, if it has one
        std::unique_ptr<dos::FolderListing> Listing;  // read ahead, until it is enumerated
    };
    std::vector<Level> Levels;
    std::uint64_t DriveDevice = 0;
    bool StartsAtDriveRoot = false;
    bool InodesFromListing = false;
    dos::DirectoryReader Reader;  // for the folders the walk reads itself; its buffer is reused
    // Last, so that it goes first: no worker outlives the levels' descriptors.
    std::unique_ptr<dos::ReadAhead> Ahead;
};

namespace {

// A folder the walk cannot open for want of descriptors would be left out without a word,
// with all it holds: that ends the walk as a run-time fault does (code 4).
int UnlessOutOfDescriptors(int code) {
    if (code == DosTooManyOpenFiles) RunError(code);
    return code;
}

// One of the walk's own opens found the process's descriptors used up: the read-ahead gives
// back all it holds ahead. True when it did (the open is then worth one more try).
bool GiveWayToWalk(FolderWalk::State& state) {
    if (!state.Ahead) return false;
    dos::ReadAheadFolder* deepest = nullptr;
    for (auto level = state.Levels.rbegin(); level != state.Levels.rend() && deepest == nullptr; ++level)
        deepest = level->Node;
    return state.Ahead->GiveWay(deepest);
}

}  // namespace

FolderWalk::FolderWalk() : state_(std::make_unique<State>()) {}
FolderWalk::~FolderWalk() = default;

int FolderWalk::Start(std::string_view dosFolder) {
    state_->Ahead.reset();
    state_->Levels.clear();
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosFolder, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosPathNotFound;
    State::Level level;
    if (int error = dos::OpenHostFolder(resolved.Host, level.Fd); error != DosOk)
        return UnlessOutOfDescriptors(error);
    dos::EntryStatus status;
    if (!dos::StatEntry(level.Fd.Get(), "", true, status)) return DosErrorFromErrno(errno);
    level.Host = resolved.Host;
    level.Identity = status.Identity;
    state_->DriveDevice = resolved.Target->RootDevice;
    state_->StartsAtDriveRoot = resolved.Components.empty();
    state_->InodesFromListing = InodesFromListing(level.Fd.Get());
    state_->Levels.push_back(std::move(level));
    return DosOk;
}

void FolderWalk::ReadAheadFor(std::string_view matchPattern) {
    State& state = *state_;
    if (state.Levels.size() != 1 || !state.Levels[0].Fd.IsOpen() || !dos::ReadAheadWanted()) return;
    dos::ReadAheadPlan plan{state.DriveDevice, state.InodesFromListing, CompileDosPattern(matchPattern)};
    state.Ahead = std::make_unique<dos::ReadAhead>(std::move(plan));
    State::Level& start = state.Levels[0];
    start.Node = state.Ahead->Begin(start.Fd.Get(), start.Host, start.Identity);
}

int FolderWalk::Enter(const ListedFolder& folder) {
    std::vector<State::Level>& levels = state_->Levels;
    if (levels.empty() || levels.back().Lost || !levels.back().IsOpen()) return DosPathNotFound;
    State::Level level;
    if (state_->Ahead && levels.back().Node != nullptr) {
        // (Its own reading of the folder, when it lacks descriptors, gives way and tries again.)
        dos::EnteredFolder entered =
            state_->Ahead->Enter(levels.back().Node, folder, levels.back().Handle(), state_->Reader);
        if (entered.Node == nullptr && entered.Code != DosOk) return UnlessOutOfDescriptors(entered.Code);
        level.Node = entered.Node;
        level.Borrowed = entered.Fd;
        level.Listing = std::move(entered.Listing);
    }
    if (level.Node == nullptr) {  // not read ahead: opened and checked here
        const auto open = [&] { return OpenListedFolder(levels.back().Handle(), folder, level.Fd); };
        int error = open();
        if (error == DosTooManyOpenFiles && GiveWayToWalk(*state_)) error = open();
        if (error != DosOk) return UnlessOutOfDescriptors(error);
    }
    level.Host = dos::JoinHost(levels.back().Host, folder.Name);
    level.Identity = folder.Identity;
    levels.push_back(std::move(level));
    // (A folder read ahead keeps the read-ahead's descriptor, within the read-ahead's own budget.)
    if (levels.size() > OpenLevelsKept) levels[levels.size() - 1 - OpenLevelsKept].Fd.Reset();
    return DosOk;
}

void FolderWalk::Leave() {
    std::vector<State::Level>& levels = state_->Levels;
    if (levels.empty()) return;
    State::Level child = std::move(levels.back());
    levels.pop_back();
    if (child.Node != nullptr && state_->Ahead) state_->Ahead->Leave(child.Node);
    if (levels.empty()) return;
    State::Level& parent = levels.back();
    if (parent.IsOpen() || parent.Lost) return;
    // The parent was closed to save descriptors: its child's ".." is it, unless the child
    // was moved meanwhile; the identity test tells.
    if (child.Lost || !child.IsOpen()) {
        parent.Lost = true;
        return;
    }
    const auto open = [&] { return dos::OpenChildFolder(child.Handle(), "..", &parent.Identity, parent.Fd); };
    int error = open();
    if (error == DosTooManyOpenFiles && GiveWayToWalk(*state_)) error = open();
    if (UnlessOutOfDescriptors(error) != DosOk) parent.Lost = true;
}

void StopReadAhead() { dos::StopAnyReadAhead(); }

namespace dos {

int ReadWalkListing(FolderWalk& walk, std::unique_ptr<FolderListing>& listing) {
    FolderWalk::State& state = *walk.state_;
    if (state.Levels.empty()) return DosPathNotFound;
    FolderWalk::State::Level& level = state.Levels.back();
    if (level.Lost || !level.IsOpen()) return DosPathNotFound;
    if (level.Listing) {
        listing = std::move(level.Listing);
        return DosOk;
    }
    if (state.Ahead && level.Node != nullptr) {
        const int code = state.Ahead->TakeListing(level.Node, level.Handle(), state.Reader, listing);
        if (code != ReadAhead::NotHeld) return UnlessOutOfDescriptors(code);
    }
    int failure = state.Reader.OpenAt(level.Handle(), ".");
    if ((failure == EMFILE || failure == ENFILE) && GiveWayToWalk(state))
        failure = state.Reader.OpenAt(level.Handle(), ".");
    if (failure != 0) return UnlessOutOfDescriptors(FolderOpenFailure(failure));
    const FolderFacts facts = WalkFolderFacts(state.Reader.Fd(), level.Host, state.DriveDevice,
                                              level.Identity, state.InodesFromListing);
    listing = std::make_unique<FolderListing>();
    ReadFolderListing(state.Reader, facts, nullptr, nullptr, *listing);
    state.Reader.Close();
    AfterReading(level.Host);
    FolderListed(level.Host);
    return DosOk;
}

bool MakeRoomForWalk(FolderWalk& walk) { return GiveWayToWalk(*walk.state_); }

void ReturnWalkListing(FolderWalk& walk, std::unique_ptr<FolderListing> listing) {
    if (walk.state_->Ahead) walk.state_->Ahead->GiveBack(std::move(listing));
}

int UnlessWalkOutOfDescriptors(int code) { return UnlessOutOfDescriptors(code); }

bool CurrentWalkFolder(const FolderWalk& walk, WalkFolderView& view) {
    const FolderWalk::State& state = *walk.state_;
    if (state.Levels.empty()) return false;
    const FolderWalk::State::Level& level = state.Levels.back();
    if (level.Lost || !level.IsOpen()) return false;
    view.Fd = level.Handle();
    view.Host = &level.Host;
    view.MountId = level.Identity.MountId;
    view.DriveDevice = state.DriveDevice;
    view.AtDriveRoot = state.StartsAtDriveRoot && state.Levels.size() == 1;
    return true;
}

}  // namespace dos
}  // namespace platform
