// The depth-first walk of one drive's directory tree and the matching of Filespec.
#pragma once

#include <string>

// Appends every match of Filespec in the one directory (path from the drive root,
// empty for the root).
void SearchDirectory(const std::string& path);
// Searches and walks every subdirectory of the directory, with the status updates.
void WalkTree(const std::string& path);
