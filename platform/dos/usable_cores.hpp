// Internal to the find service: how many cores the process may use at once, which is what
// the read-ahead sizes its workers by.
#pragma once

#include <optional>
#include <string_view>

namespace platform::dos {

// The cores of the process's CPU affinity (taskset, a cpuset), fewer when a control group
// gives it less CPU time than that (a container started with a CPU limit); at least 1.
unsigned UsableCores();

// The cores a cgroup's cpu.max line ("QUOTA PERIOD", or "max PERIOD" for no limit) gives
// time for, rounded up; nothing when it sets no limit or cannot be read.
std::optional<unsigned> CoresOfCpuQuota(std::string_view cpuMax);

}  // namespace platform::dos
