// The list window with its cursor bar and the directory line of the current entry.
#pragma once

struct FileEntry;

// The entry under the bar and its window row (1-14). Written by the list window's moves
// and pages and by the browser's End key; set at the first page, live until the program ends.
extern FileEntry* CurrentEntry;  // owner: browser/list_window; also written by browser/browse
extern int CursorRow;            // owner: browser/list_window; also written by browser/browse
// Set when the directory line no longer shows the folder of CurrentEntry: set by the
// browser's keys and RepaintList, cleared by RepaintDirectoryLine.
extern bool DirLineDirty;  // owner: browser/list_window; also written by browser/browse

void PaintEntry(FileEntry* entry, int row);
void PaintBar(FileEntry* entry, int row);
void ClearListWindow();
void PaintPage(FileEntry* top);
void StepDownScrolling(FileEntry*& entry);
void StepUpScrolling(FileEntry*& entry);
void RepaintList();
// One-entry moves of the bar as the Up and Down keys make them: nothing when the
// neighbour does not exist; past the window edge the window scrolls by one line.
void MoveBarDown();
void MoveBarUp();
// Writes "Directory of file:" and its six blanks at row 4, column 3.
void WriteDirectoryLabel();
// Repaints the directory line from CurrentEntry and clears DirLineDirty.
void RepaintDirectoryLine();
