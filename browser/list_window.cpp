// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "browser/list_window.hpp"
int CursorRow = 1;
bool DirLineDirty = false;
void PaintEntry(FileEntry*, int) {}
void PaintBar(FileEntry*, int) {}
void ClearListWindow() {}
void PaintPage(FileEntry*) {}
void StepDownScrolling(FileEntry*&) {}
void StepUpScrolling(FileEntry*&) {}
void RepaintList() {}
void WriteDirectoryLabel() {}
void RepaintDirectoryLine() {}
