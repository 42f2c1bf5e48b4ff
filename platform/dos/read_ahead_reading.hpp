// Internal to the read-ahead: the reading of one folder, by a worker or by the walk itself,
// made without the read-ahead's lock; and how long a thread's readings wait on the
// filesystem, which is what the workers are sized by.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
    bool Complete = true;  // false: stopped halfway, or not made for want of descriptors
};

// The folder could not be opened because the process's descriptors were used up: that
// says nothing of the folder itself.
inline bool LacksDescriptors(const FolderOutcome& outcome) {
    return outcome.OpenCode == DosTooManyOpenFiles || outcome.ReadCode == DosTooManyOpenFiles;
}

// The host path of a record: the start folder's, then each name down to it.
void BuildHostPath(const ReadAheadFolder& folder, const std::string& rootHost, std::string& out);

// Opens the folder as the walk's own open would (readable, relative to its parent, never
// through a link nor across a mount, only while still the folder listed) and reads it.
// host: its host path; quit (a worker's): stops the reading halfway when set; reuse: a
// listing to fill again, if any.
FolderOutcome ReadOneFolder(const ReadAheadFolder& folder, int parentFd, std::string_view host,
                            DirectoryReader& reader, const ReadAheadPlan& plan, const std::atomic<bool>* quit,
                            std::unique_ptr<FolderListing> reuse = nullptr);

// The calling thread's time off its core spent waiting for something (the disk, a lock),
// not for a core: the scheduler's own account of the thread where the host gives it, and
// none at all unless the thread went to sleep.
class WaitClock {
public:
    WaitClock();
    // Since the last call (or the start).
    std::int64_t WaitedNanos();

private:
    struct Sample {
        std::int64_t Wall = 0;
        std::int64_t OnOrQueued = 0;  // on a core, or ready and waiting for one
        long Sleeps = 0;              // times it gave up its core to wait
    };
    Sample Now() const;
    HostFd schedstat_;
    Sample last_;
};

}  // namespace platform::dos
