// The full-screen file viewer.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int MaxViewLines = 1523;
inline constexpr int ViewMemoryFloor = 1000;
inline constexpr int ViewBufferSize = 10240;
// A line is read no further than this past what is kept of it: a longer one (a disk
// image, a file without line breaks) ends the loading as if memory had run out, so no file
// is read for long.
inline constexpr std::uint64_t LongestLineSkipped = 4 * 1024 * 1024;

// Shows the file at hostPath, the exact file under the bar. path is the DOS-style path
// as host text (EntryPath); the title shows it in CP437 with a to z upper-cased.
// 0 when the file was opened and shown, the DOS error code otherwise.
int ViewFile(std::string_view path, std::string_view hostPath);
