// The read-ahead's threads and descriptors as the host shows them.
#include "support/read_ahead_threads.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/dos/read_ahead.hpp"

namespace fs = std::filesystem;

// Reads its counts from the Linux /proc tree at the moment of each call and caches nothing. The
// limit guard builds on the same descriptor count to choose its new ceiling.
int WorkerThreads() {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // The kernel keeps at most 15 bytes of a thread name, so the expected name is cut to
        // match.
        count += name == std::string(platform::dos::WorkerName).substr(0, 15) ? 1 : 0;
    }
    return count;
}

int WorkersLeftAfterAWhile() {
    // Up to 500 waits of 10 ms, about 5 seconds, ending early once the count is zero.
    for (int i = 0; i < 500 && WorkerThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return WorkerThreads();
}

int DescriptorTableSize() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
    }
    return -1;
}

int OpenDescriptors() {
    // Less the one the listing itself holds.
    return static_cast<int>(
               std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator())) -
           1;
}

DescriptorLimit::DescriptorLimit(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    // The hard limit stays as it was, so the destructor may raise the soft limit again without
    // privileges.
    const struct rlimit lowered = {static_cast<rlim_t>(OpenDescriptors() + spare), before_.rlim_max};
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

DescriptorLimit::~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
