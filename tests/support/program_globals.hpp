// Puts every global of the application back to the value it has before start-up, so a
// test starts from the same state whatever ran before it in the same process.
#pragma once

// The result list (records are not freed: the heap is the platform's to reset), the list
// window, the presentation and deliverable, the DOS command's last line and the start state.
void ResetProgramGlobals();
