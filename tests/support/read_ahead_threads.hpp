// What the read-ahead leaves in the process, for tests of it: its worker threads still
// running, the descriptors open, and a descriptor limit lowered for a while.
#pragma once

#include <sys/resource.h>

// The read-ahead's workers still running, by the name each gives itself.
int WorkerThreads();
// How many workers are still running after a few seconds at most: a worker ends after the
// reading it is in, without being waited for.
int WorkersLeftAfterAWhile();
// How many descriptors the process's table holds now (it grows, never shrinks).
int DescriptorTableSize();
// Descriptors the process has open now.
int OpenDescriptors();

// While it lives, the process may open only the descriptors open now and spare more.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    [[nodiscard]] bool Lowered() const { return lowered_; }

private:
    struct rlimit before_ {};
    bool lowered_ = false;
};
