// The reading of one folder of a read-ahead: opened relative to its parent and checked
// against what the parent's listing said, then listed; and the clock that tells a reading
// that waited on the filesystem from one that only waited for a core.
#include "platform/dos/read_ahead_reading.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_directory_reader.hpp"
#include "platform/dos/listing_source.hpp"

namespace platform::dos {

void BuildHostPath(const ReadAheadFolder& folder, const std::string& rootHost, std::string& out) {
    const ReadAheadFolder* chain[64 + 1];
    std::size_t depth = 0;
    for (const ReadAheadFolder* at = &folder; at->Parent != nullptr && depth < std::size(chain);
         at = at->Parent)
        chain[depth++] = at;
    out = rootHost;
    while (depth > 0) {
        if (out.empty() || out.back() != '/') out += '/';
        out += chain[--depth]->Name;
    }
}

FolderOutcome ReadOneFolder(const ReadAheadFolder& folder, int parentFd, std::string_view host,
                            DirectoryReader& reader, const ReadAheadPlan& plan, const std::atomic<bool>* quit,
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
        // (Where the open kept to the drive, the walk's own way: the listing's identity may
        // be no inode a stat would give.)
        outcome.OpenCode = isRoot    ? OpenChildFolder(parentFd, name, nullptr, outcome.Fd)
                           : inDrive ? OpenListedFolder(parentFd, {folder.Name, folder.Expected}, outcome.Fd)
                                     : OpenChildFolder(parentFd, name, &folder.Expected, outcome.Fd);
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
        WalkFolderFacts(reader.Fd(), host, plan.DriveDevice, outcome.Seen, plan.IdentityFromListing);
    if (reuse) {
        reuse->Names.clear();
        reuse->Entries.clear();
        reuse->Lines.clear();
        reuse->Searched.clear();
        reuse->EndCode = DosNoMoreFiles;
        reuse->Rest.reset();
        outcome.Listing = std::move(reuse);
    } else {
        outcome.Listing = std::make_unique<FolderListing>();
    }
    outcome.Complete = ReadFolderListing(reader, facts, &plan.DetailsFor, quit, *outcome.Listing);
    outcome.Fd.Reset(reader.TakeFd());
    AfterReading(host);
    return outcome;
}

namespace {

std::int64_t WallNanos() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

WaitClock::WaitClock() : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
    last_ = Now();
}

WaitClock::Sample WaitClock::Now() const {
    Sample sample;
    sample.Wall = WallNanos();
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    sample.Sleeps = usage.ru_nvcsw;
    if (schedstat_.IsOpen()) {
        // "time on a core, time ready and waiting for one, slices", in nanoseconds.
        char text[96];
        const ssize_t got = ::pread(schedstat_.Get(), text, sizeof text - 1, 0);
        if (got > 0) {
            text[got] = '\0';
            char* end = nullptr;
            const long long onCore = std::strtoll(text, &end, 10);
            const long long queued = std::strtoll(end, nullptr, 10);
            sample.OnOrQueued = onCore + queued;
            return sample;
        }
    }
    // Without it: CPU time alone, so that waits for a core count as waits (a busy machine
    // may then look like a slow disk).
    const auto nanos = [](const timeval& t) {
        return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_usec * 1000;
    };
    sample.OnOrQueued = nanos(usage.ru_utime) + nanos(usage.ru_stime);
    return sample;
}

std::int64_t WaitClock::WaitedNanos() {
    const Sample now = Now();
    // A thread that never went to sleep waited for nothing: the time it lost was taken by
    // the host (a virtual machine's steal time, which its own clocks do not count as run).
    const bool slept = now.Sleeps != last_.Sleeps;
    const std::int64_t waited = slept ? (now.Wall - last_.Wall) - (now.OnOrQueued - last_.OnOrQueued) : 0;
    last_ = now;
    return waited > 0 ? waited : 0;
}

}  // namespace platform::dos
