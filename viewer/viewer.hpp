// The full-screen file viewer.
#pragma once

#include <string_view>

inline constexpr int MaxViewLines = 1523;
inline constexpr int ViewMemoryFloor = 1000;
inline constexpr int ViewBufferSize = 10240;

// Shows the file at hostPath, the exact file under the bar. path is the DOS-style path
// as host text (EntryPath); the title shows it in CP437 with a to z upper-cased.
// 0 when the file was opened and shown, the DOS error code otherwise.
int ViewFile(std::string_view path, std::string_view hostPath);
