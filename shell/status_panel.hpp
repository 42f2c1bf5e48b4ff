// The status panel right of the list window: files found, the bytes they take up, the
// drive shown and its free space, and the free memory. The one writer of its cells.
#pragma once

#include <cstdint>

// The labels and first values of a newly painted frame: no files, no bytes, the start
// drive and its free space, the free memory.
void PaintStatusPanel();
// Rewrites the counters: files found, bytes, free memory.
void WriteCounters(int fileCount, std::int64_t totalBytes);
// Shows a drive (letter) and the free space of the current drive.
void ShowDrive(char letter);
