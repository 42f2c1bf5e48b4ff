// Matches appended as the walk appends them, for tests that name a record's folder by its
// DOS text ("C:\DOCS") rather than by a walk over a real tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The host folder that holds "C:\DOCS\OLD" when drive C is at hostRoot: "/r/DOCS/OLD".
std::string HostFolderOf(std::string_view dosFolder, std::string_view hostRoot);
// Appends a match named name in the DOS folder dosFolder (drive letter, ":", path from the
// root; "C:\" for the root), the drive being at hostRoot.
void AppendInFolder(std::string_view line, std::string_view dosFolder, std::string_view name,
                    std::int64_t size, std::string_view hostRoot = "/nonexistent");
