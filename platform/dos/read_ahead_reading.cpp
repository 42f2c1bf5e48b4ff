// The reading of one folder of a read-ahead: opened relative to its parent and checked
// against what the parent's listing said, then listed; its subfolders become the
// read-ahead's next folders.
#include "platform/dos/read_ahead_reading.hpp"

#include <cerrno>

#include "platform/dos/dos_directory_reader.hpp"

namespace platform::dos {
namespace {

// The folders a walk may go into: plain directories, in the host's order. Made by the
// thread that read the folder, before it takes the lock.
std::vector<std::unique_ptr<ReadAheadFolder>> ChildrenOf(ReadAheadFolder& folder,
                                                         const FolderListing& listing) {
    std::vector<std::unique_ptr<ReadAheadFolder>> children;
    for (const ListedEntry& entry : listing.Entries) {
        if (entry.Facts.Attributes != AttrDirectory) continue;
        auto child = std::make_unique<ReadAheadFolder>();
        child->Parent = &folder;
        child->IndexInParent = children.size();
        child->Position.reserve(folder.Position.size() + 1);
        child->Position = folder.Position;
        child->Position.push_back(static_cast<std::uint32_t>(children.size()));
        child->Name.assign(listing.NameOf(entry));
        child->Host = JoinHost(folder.Host, child->Name);
        child->Expected = entry.Facts.Identity;
        children.push_back(std::move(child));
    }
    return children;
}

}  // namespace

FolderOutcome ReadOneFolder(ReadAheadFolder& folder, int parentFd, DirectoryReader& reader,
                            const ReadAheadPlan& plan, const std::atomic<bool>* quit,
                            std::unique_ptr<FolderListing> reuse) {
    FolderOutcome outcome;
    const bool isRoot = folder.Parent == nullptr;
    const char* name = isRoot ? "." : folder.Name.c_str();
    // Opened so that it cannot lead out of the parent's mount: then no identity check.
    int failure = isRoot ? ENOSYS : reader.OpenInDrive(parentFd, name);
    const bool inDrive = failure != ENOSYS;
    if (!inDrive) failure = reader.OpenAt(parentFd, name);
    if (failure != 0) {
        // Opened as a path, it is entered and its reading fails, as for the walk itself.
        outcome.OpenCode = OpenChildFolder(parentFd, name, isRoot ? nullptr : &folder.Expected, outcome.Fd);
        if (outcome.OpenCode == DosOk) outcome.ReadCode = FolderOpenFailure(failure);
        // A worker leaves such a folder to the walk, which opens it as it would alone.
        if (quit != nullptr && LacksDescriptors(outcome)) outcome.Complete = false;
        return outcome;
    }
    if (inDrive) {
        // The folder its name names now, on the parent's mount (the listing's identity
        // stands for it: one swapped meanwhile for another folder of the drive is read as
        // what it is now).
        outcome.Seen = folder.Expected;
        outcome.Seen.MountId = folder.Parent->Seen.MountId;
    } else {
        EntryStatus status;
        if (!StatEntry(reader.Fd(), "", true, status)) {
            outcome.OpenCode = FolderOpenFailure(errno);
            reader.Close();
            return outcome;
        }
        if (!isRoot && !SameFolder(folder.Expected, status.Identity)) {
            outcome.OpenCode = DosPathNotFound;
            reader.Close();
            return outcome;
        }
        outcome.Seen = isRoot ? folder.Expected : status.Identity;
    }
    const FolderFacts facts =
        WalkFolderFacts(reader.Fd(), folder.Host, plan.DriveDevice, outcome.Seen, plan.InodesFromListing);
    if (reuse) {
        reuse->Names.clear();
        reuse->Entries.clear();
        reuse->EndCode = DosNoMoreFiles;
        outcome.Listing = std::move(reuse);
    } else {
        outcome.Listing = std::make_unique<FolderListing>();
    }
    outcome.Complete = ReadFolderListing(reader, facts, &plan.DetailsFor, quit, *outcome.Listing);
    outcome.Fd.Reset(reader.TakeFd());  // closed by the thread that frees the folder
    AfterReading(folder.Host);
    if (!outcome.Complete) return outcome;
    // Position, Host and the node itself stay as they are while it is being read.
    outcome.Children = ChildrenOf(folder, *outcome.Listing);
    return outcome;
}

}  // namespace platform::dos
