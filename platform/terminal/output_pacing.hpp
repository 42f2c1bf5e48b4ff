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
// True when a screen change made now would reach the terminal at once; false while the
// pacing would hold it back. Lets work that changes the screen often (the walk's panel)
// compose it only when it will be seen. A clock read; cheap enough per directory.
bool PresentWouldShow();

}  // namespace platform
