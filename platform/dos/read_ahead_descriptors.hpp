// Internal to the read-ahead: how many folders it may hold open, and a descriptor table
// made ready for them before any worker starts.
#pragma once

namespace platform::dos {

// Descriptors a read-ahead may hold at once: a quarter of what the process may open, at
// most a fixed number. The process's descriptor table is grown at once to hold them and
// what mostWorkers workers and the rest of the program open besides.
int PrepareDescriptorBudget(unsigned mostWorkers);
// The same table grown for the most workers a read-ahead may start.
void PrepareReadAheadDescriptors();

}  // namespace platform::dos
