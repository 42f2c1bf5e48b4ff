// The full-screen file viewer.
#pragma once

#include <string_view>

inline constexpr int MaxViewLines = 1523;
inline constexpr int ViewMemoryFloor = 1000;
inline constexpr int ViewBufferSize = 10240;

// Shows the file at hostPath with path (the DOS-style path, upper-cased) in the title.
// 0 when the file was opened and shown, the DOS error code otherwise.
int ViewFile(std::string_view path, std::string_view hostPath);
