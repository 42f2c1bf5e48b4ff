// The chain of folders a walk stands in, from its start folder down. Each level keeps its
// folder open (O_PATH) so that its subfolders are opened relative to it; only the deepest
// levels stay open, and a level closed to save descriptors is found again from its child
// through ".." and taken only when it is still the same folder.
#include "platform/dos/folder_walk.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/console/runtime.hpp"
#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"
#include "platform/dos/listing_source.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_descriptors.hpp"
#include "platform/dos/read_ahead_tuning.hpp"

namespace platform {
namespace {

// Levels kept open at most; deeper trees reopen their upper levels on the way back.
constexpr std::size_t OpenLevelsKept = 64;
// Levels the read-ahead serves: it keeps a descriptor of every folder the walk stands in,
// so a walk that goes deeper ends it and reads each folder itself from there on.
constexpr std::size_t ReadAheadLevels = dos::tuning::MostLevels;
static_assert(ReadAheadLevels <= OpenLevelsKept);

// Filesystems whose directory entries carry the inode number a stat of the entry gives, so
// that a listing alone tells a subfolder's identity. Others (overlays, network and FUSE
// filesystems, subvolumes) are asked entry by entry.
bool InodesFromListing(int folderFd) {
    if (!dos::ListingInodesTrusted()) return false;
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

// Whether the walk's opens of its subfolders keep to the folder's mount and off every link
// by the open itself (openat2): then no identity is checked after an open, and a
// subfolder's identity as its listing gives it serves, whatever the listing's inode is.
bool OpensKeepInDrive(int folderFd) {
    const int fd = dos::OpenFolderInDrive(folderFd, ".", O_PATH);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

struct FolderWalk::State {
    struct Level {
        dos::HostFd Fd;
        int Borrowed = -1;  // a folder read ahead: the read-ahead's descriptor, open while entered
        [[nodiscard]] int Handle() const { return Fd.IsOpen() ? Fd.Get() : Borrowed; }
        [[nodiscard]] bool IsOpen() const { return Handle() >= 0; }
        std::size_t HostLength = 0;  // its host path: that many leading bytes of State::Host
        FolderIdentity Identity;
        bool Lost = false;                            // closed and not found again
        dos::ReadAheadFolder* Node = nullptr;         // its place in the read-ahead, if it has one
        std::unique_ptr<dos::FolderListing> Listing;  // read ahead, until it is enumerated
    };
    std::vector<Level> Levels;
    // The deepest level's host path; every other level's is a leading part of it, so a
    // deep walk keeps one path, not one a level.
    std::string Host;
    std::uint64_t DriveDevice = 0;
    bool StartsAtDriveRoot = false;
    bool IdentityFromListing = false;  // as in dos::FolderFacts
    // Where the folders and their listings come from: the walk alone, or a read-ahead.
    // Last, so that it goes first: nothing of it outlives the levels' descriptors.
    std::unique_ptr<dos::ListingSource> Source;

    // The folder the walk stands in, as the source sees it.
    [[nodiscard]] dos::WalkFolder Here() const {
        const Level& level = Levels.back();
        return {level.Handle(), &Host, level.Identity, level.Node};
    }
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
    if (!state.Source) return false;
    dos::ReadAheadFolder* deepest = nullptr;
    for (auto level = state.Levels.rbegin(); level != state.Levels.rend() && deepest == nullptr; ++level)
        deepest = level->Node;
    return state.Source->GiveWay(deepest);
}

}  // namespace

FolderWalk::FolderWalk() : state_(std::make_unique<State>()) {}
FolderWalk::~FolderWalk() = default;

int FolderWalk::Start(std::string_view dosFolder) {
    state_->Source.reset();
    state_->Levels.clear();
    state_->Host.clear();
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosFolder, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosPathNotFound;
    State::Level level;
    if (int error = dos::OpenHostFolder(resolved.Host, level.Fd); error != DosOk)
        return UnlessOutOfDescriptors(error);
    dos::EntryStatus status;
    if (!dos::StatEntry(level.Fd.Get(), "", true, status)) return DosErrorFromErrno(errno);
    state_->Host = resolved.Host;
    level.HostLength = state_->Host.size();
    level.Identity = status.Identity;
    state_->DriveDevice = resolved.Target->RootDevice;
    state_->StartsAtDriveRoot = resolved.Components.empty();
    state_->IdentityFromListing = InodesFromListing(level.Fd.Get()) || OpensKeepInDrive(level.Fd.Get());
    state_->Levels.push_back(std::move(level));
    state_->Source =
        std::make_unique<dos::WalkAlone>(dos::WalkPlan{state_->DriveDevice, state_->IdentityFromListing});
    return DosOk;
}

void FolderWalk::ReadAheadFor(std::string_view matchPattern) {
    State& state = *state_;
    if (state.Levels.size() != 1 || !state.Levels[0].Fd.IsOpen() || !dos::ReadAheadWanted()) return;
    dos::ReadAheadPlan plan;
    plan.DriveDevice = state.DriveDevice;
    plan.IdentityFromListing = state.IdentityFromListing;
    plan.DetailsFor = CompileDosPattern(matchPattern);
    auto ahead = std::make_unique<dos::ReadAhead>(std::move(plan));
    State::Level& start = state.Levels[0];
    start.Node = ahead->Begin(start.Fd.Get(), state.Host, start.Identity);
    state.Source = std::move(ahead);
}

int FolderWalk::Enter(const ListedFolder& folder) {
    State& state = *state_;
    std::vector<State::Level>& levels = state.Levels;
    if (levels.empty() || levels.back().Lost || !levels.back().IsOpen()) return DosPathNotFound;
    dos::WalkFolder parent = state.Here();
    if (levels.size() >= ReadAheadLevels) {
        if (levels.size() == ReadAheadLevels) state.Source->Stop();  // for the rest of the walk
        parent.Node = nullptr;  // from here down the walk opens and reads each folder itself
    }
    dos::EnteredFolder entered = state.Source->Enter(parent, folder);
    if (entered.Code == DosTooManyOpenFiles && GiveWayToWalk(state))
        entered = state.Source->Enter(parent, folder);
    if (entered.Code != DosOk) return UnlessOutOfDescriptors(entered.Code);
    State::Level level;
    level.Fd = std::move(entered.Own);
    level.Borrowed = entered.Borrowed;
    level.Node = entered.Node;
    level.Listing = std::move(entered.Listing);
    if (state.Host.empty() || state.Host.back() != '/') state.Host += '/';
    state.Host += folder.Name;
    level.HostLength = state.Host.size();
    level.Identity = folder.Identity;
    levels.push_back(std::move(level));
    // (A folder read ahead keeps the read-ahead's descriptor, within the read-ahead's own budget.)
    if (levels.size() > OpenLevelsKept) {
        State::Level& closed = levels[levels.size() - 1 - OpenLevelsKept];
        // Found again through its child's ".." and checked against a stat, which is what
        // its identity must then be (a listing's inode need not be).
        if (dos::EntryStatus status; closed.Fd.IsOpen() && dos::StatEntry(closed.Fd.Get(), "", true, status))
            closed.Identity = status.Identity;
        closed.Fd.Reset();
    }
    return DosOk;
}

void FolderWalk::Leave() {
    std::vector<State::Level>& levels = state_->Levels;
    if (levels.empty()) return;
    State::Level child = std::move(levels.back());
    levels.pop_back();
    if (child.Node != nullptr) state_->Source->Leave(child.Node);
    if (levels.empty()) {
        state_->Host.clear();
        return;
    }
    State::Level& parent = levels.back();
    state_->Host.resize(parent.HostLength);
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

void PrepareFolderWalks() {
    if (dos::ReadAheadWanted()) dos::PrepareReadAheadDescriptors();
}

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
    int code = state.Source->Listing(state.Here(), listing);
    if (code == DosTooManyOpenFiles && GiveWayToWalk(state))
        code = state.Source->Listing(state.Here(), listing);
    return UnlessOutOfDescriptors(code);
}

bool MakeRoomForWalk(FolderWalk& walk) { return GiveWayToWalk(*walk.state_); }

void ReturnWalkListing(FolderWalk& walk, std::unique_ptr<FolderListing> listing) {
    if (listing) listing->Rest.reset();  // an enumeration left before the folder's end
    if (walk.state_->Source) walk.state_->Source->GiveBack(std::move(listing));
}

int UnlessWalkOutOfDescriptors(int code) { return UnlessOutOfDescriptors(code); }

bool CurrentWalkFolder(const FolderWalk& walk, WalkFolderView& view) {
    const FolderWalk::State& state = *walk.state_;
    if (state.Levels.empty()) return false;
    const FolderWalk::State::Level& level = state.Levels.back();
    if (level.Lost || !level.IsOpen()) return false;
    view.Fd = level.Handle();
    view.Host = &state.Host;
    view.MountId = level.Identity.MountId;
    view.DriveDevice = state.DriveDevice;
    view.AtDriveRoot = state.StartsAtDriveRoot && state.Levels.size() == 1;
    return true;
}

}  // namespace dos
}  // namespace platform
