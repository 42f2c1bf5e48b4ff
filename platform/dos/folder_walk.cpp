// The chain of folders a walk stands in, from its start folder down. Each level keeps its
// folder open (O_PATH) so that its subfolders are opened relative to it; only the deepest
// levels stay open, and a level closed to save descriptors is found again from its child
// through ".." and taken only when it is still the same folder.
#include "platform/dos/folder_walk.hpp"

#include <cerrno>
#include <vector>

#include "platform/dos/dos_state.hpp"

namespace platform {
namespace {

// Levels kept open at most; deeper trees reopen their upper levels on the way back.
constexpr std::size_t OpenLevelsKept = 64;

}  // namespace

struct FolderWalk::State {
    struct Level {
        dos::HostFd Fd;
        std::string Host;
        FolderIdentity Identity;
        bool Lost = false;  // closed and not found again
    };
    std::vector<Level> Levels;
    std::uint64_t DriveDevice = 0;
    bool StartsAtDriveRoot = false;
};

FolderWalk::FolderWalk() : state_(std::make_unique<State>()) {}
FolderWalk::~FolderWalk() = default;

int FolderWalk::Start(std::string_view dosFolder) {
    state_->Levels.clear();
    dos::ResolvedPath resolved;
    if (int error = dos::ResolvePath(dosFolder, resolved); error != DosOk) return error;
    if (!resolved.LastExists) return DosPathNotFound;
    State::Level level;
    if (int error = dos::OpenHostFolder(resolved.Host, level.Fd); error != DosOk) return error;
    dos::EntryStatus status;
    if (!dos::StatEntry(level.Fd.Get(), "", true, status)) return DosErrorFromErrno(errno);
    level.Host = resolved.Host;
    level.Identity = status.Identity;
    state_->DriveDevice = resolved.Target->RootDevice;
    state_->StartsAtDriveRoot = resolved.Components.empty();
    state_->Levels.push_back(std::move(level));
    return DosOk;
}

int FolderWalk::Enter(const ListedFolder& folder) {
    std::vector<State::Level>& levels = state_->Levels;
    if (levels.empty() || levels.back().Lost || !levels.back().Fd.IsOpen()) return DosPathNotFound;
    State::Level level;
    if (int error = dos::OpenChildFolder(levels.back().Fd.Get(), folder.Name.c_str(), &folder.Identity, level.Fd);
        error != DosOk) {
        return error;
    }
    level.Host = dos::JoinHost(levels.back().Host, folder.Name);
    level.Identity = folder.Identity;
    levels.push_back(std::move(level));
    if (levels.size() > OpenLevelsKept) levels[levels.size() - 1 - OpenLevelsKept].Fd.Reset();
    return DosOk;
}

void FolderWalk::Leave() {
    std::vector<State::Level>& levels = state_->Levels;
    if (levels.empty()) return;
    State::Level child = std::move(levels.back());
    levels.pop_back();
    if (levels.empty()) return;
    State::Level& parent = levels.back();
    if (parent.Fd.IsOpen() || parent.Lost) return;
    // The parent was closed to save descriptors: its child's ".." is it, unless the child
    // was moved meanwhile; the identity test tells.
    if (child.Lost || !child.Fd.IsOpen() ||
        dos::OpenChildFolder(child.Fd.Get(), "..", &parent.Identity, parent.Fd) != DosOk) {
        parent.Lost = true;
    }
}

namespace dos {

bool CurrentWalkFolder(const FolderWalk& walk, WalkFolderView& view) {
    const FolderWalk::State& state = *walk.state_;
    if (state.Levels.empty()) return false;
    const FolderWalk::State::Level& level = state.Levels.back();
    if (level.Lost || !level.Fd.IsOpen()) return false;
    view.Fd = level.Fd.Get();
    view.Host = &level.Host;
    view.MountId = level.Identity.MountId;
    view.DriveDevice = state.DriveDevice;
    view.AtDriveRoot = state.StartsAtDriveRoot && state.Levels.size() == 1;
    return true;
}

}  // namespace dos
}  // namespace platform
