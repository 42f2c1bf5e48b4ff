// The read-ahead's share of the process's descriptors, and the descriptor table grown to
// hold it while the process has one thread.
#include "platform/dos/read_ahead_descriptors.hpp"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/dos/dos_state.hpp"
#include "platform/dos/read_ahead_tuning.hpp"

namespace platform::dos {
namespace {

// Once other threads share the descriptor table, each growth past its size waits for an
// RCU grace period, and every open of every thread waits with it: stalls of several
// milliseconds at 64, 128, 256 and 512 open descriptors made warm walks take up to twice
// as long, and more so the more workers there were. Grown once before, it never grows
// during a walk.
void GrowDescriptorTable(int highest) {
    const HostFd anchor(::open("/", O_PATH | O_CLOEXEC));
    if (!anchor.IsOpen()) return;
    const HostFd probe(::fcntl(anchor.Get(), F_DUPFD_CLOEXEC, highest));
}

}  // namespace

int PrepareDescriptorBudget(unsigned mostWorkers) {
    struct rlimit files {};
    const rlim_t openable = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : RLIM_INFINITY;
    // No floor: with a low limit, what the walk and the rest of the program need comes first.
    const int budget = openable == RLIM_INFINITY
                           ? tuning::MostDescriptorsHeld
                           : static_cast<int>(std::min<rlim_t>(openable / 4, tuning::MostDescriptorsHeld));
    const rlim_t wanted = static_cast<rlim_t>(budget) + mostWorkers + tuning::OtherDescriptors;
    if (openable > 0) GrowDescriptorTable(static_cast<int>(std::min(wanted, openable - 1)));
    return budget;
}

void PrepareReadAheadDescriptors() { PrepareDescriptorBudget(tuning::MostWaitingWorkers); }

}  // namespace platform::dos
