// Internal to the read-ahead: the reading of one folder of the tree, by a worker or by the
// walk itself, made without the read-ahead's lock.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dos/dos_state.hpp"
#include "platform/dos/folder_listing.hpp"
#include "platform/dos/read_ahead.hpp"
#include "platform/dos/read_ahead_folder.hpp"

namespace platform::dos {

class DirectoryReader;

// What reading one folder gave.
struct FolderOutcome {
    int OpenCode = 0;
    int ReadCode = 0;
    HostFd Fd;
    FolderIdentity Seen;
    std::unique_ptr<FolderListing> Listing;
    std::vector<std::unique_ptr<ReadAheadFolder>> Children;  // the folders a walk may go into
    bool Complete = true;                                    // false: stopped halfway
};

// The folder could not be opened because the process's descriptors were used up: that
// says nothing of the folder itself.
inline bool LacksDescriptors(const FolderOutcome& outcome) {
    return outcome.OpenCode == DosTooManyOpenFiles || outcome.ReadCode == DosTooManyOpenFiles;
}

// Opens the folder as the walk's own open would (readable, relative to its parent, never
// through a link, only while still the folder listed) and reads it. quit (a worker's):
// stops the reading halfway when set; reuse: a listing to fill again, if any.
FolderOutcome ReadOneFolder(ReadAheadFolder& folder, int parentFd, DirectoryReader& reader,
                            const ReadAheadPlan& plan, const std::atomic<bool>* quit,
                            std::unique_ptr<FolderListing> reuse = nullptr);

}  // namespace platform::dos
