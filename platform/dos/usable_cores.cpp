// The cores a process may use: its CPU affinity, and the CPU quota of its control group and
// of every group above it.
#include "platform/dos/usable_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

namespace platform::dos {
namespace {

std::optional<unsigned long long> NumberAt(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

// The process's group in the unified hierarchy ("0::/path"), if it has one.
std::optional<std::string> OwnControlGroup() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (line.rfind("0::/", 0) == 0) return line.substr(3);
    }
    return std::nullopt;
}

// The smallest quota on the way from the process's group up to the root.
std::optional<unsigned> CoresOfControlGroups() {
    std::optional<std::string> group = OwnControlGroup();
    if (!group) return std::nullopt;
    std::optional<unsigned> fewest;
    for (std::string path = *group;;) {
        std::ifstream limit("/sys/fs/cgroup" + path + "/cpu.max");
        std::string line;
        if (limit && std::getline(limit, line)) {
            if (const std::optional<unsigned> cores = CoresOfCpuQuota(line))
                fewest = fewest ? std::min(*fewest, *cores) : *cores;
        }
        if (path == "/" || path.empty()) break;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return fewest;
}

}  // namespace

std::optional<unsigned> CoresOfCpuQuota(std::string_view cpuMax) {
    const std::size_t blank = cpuMax.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::optional<unsigned long long> quota = NumberAt(cpuMax.substr(0, blank));
    const std::optional<unsigned long long> period = NumberAt(cpuMax.substr(blank + 1));
    if (!quota || !period || *period == 0) return std::nullopt;  // "max": no limit
    const unsigned long long cores = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::clamp<unsigned long long>(cores, 1, 1u << 16));
}

unsigned UsableCores() {
    // The affinity is asked every time (one system call; taskset may change it while the
    // program runs), the machine's count only where it cannot be had. The quota is read
    // once a run: its files cost seven system calls or more each time (three times a
    // walk), and a process's group and its limit seldom change while it runs.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? static_cast<unsigned>(CPU_COUNT(&allowed))
                               : std::thread::hardware_concurrency();
    static const std::optional<unsigned> quota = CoresOfControlGroups();
    return std::max(quota ? std::min(cores, *quota) : cores, 1u);
}

}  // namespace platform::dos
