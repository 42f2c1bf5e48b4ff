// Hooks through which stretches of work without console output (directory reads, file
// writes, lookups) let the terminal catch up with the screen. Console output is paced,
// so the last change before such a stretch (a notice such as "Writing to disk...") may
// not have been sent yet; without these it would wait for the next output.
#pragma once

namespace platform {

// Sends a held-back screen change once the pacing interval has passed. Costs a flag test
// when nothing is held back, so it may be called per line or per directory entry.
void PresentIfDue();
// Sends a held-back screen change now: the caller is about to block (a disk flush).
void PresentBeforeBlocking();

}  // namespace platform
