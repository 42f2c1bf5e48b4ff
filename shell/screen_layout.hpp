// Where things are on the 80x25 screen: the notice row, the directory line, the list
// window and the cells of the status panel. Rows and columns are 1-based unless a name
// says BIOS (0-based, as ScrollRegion takes them).
#pragma once

#include <cstddef>

namespace layout {

// The notice row inside the bottom box: the maker's notice from column 5 (72 columns);
// the commands' prompts and notices from column 6, so column 5 keeps its blank.
inline constexpr int NoticeRow = 24;
inline constexpr int NoticeColumn = 5;
inline constexpr int PromptColumn = 6;

// "Searching Directory:" / "Directory of file:" above the directory line, which shows
// the folder being walked or the folder of the entry under the bar.
inline constexpr int DirectoryLabelRow = 4;
inline constexpr int DirectoryLineRow = 5;
inline constexpr int DirectoryLineColumn = 3;
inline constexpr std::size_t DirectoryLineColumns = 62;  // columns 3-64; column 65 is a frame line

// The list window: rows 9-22, columns 2-39 (column 40 is the frame line).
inline constexpr int ListFirstRow = 9;
inline constexpr int ListColumn = 2;
inline constexpr int ListWidth = 38;
inline constexpr int ListRows = 14;
inline constexpr int ListLastRow = ListFirstRow + ListRows - 1;
inline constexpr int ListLastColumn = ListColumn + ListWidth - 1;

// The list window in BIOS coordinates: columns 1-38, rows 8-21.
inline constexpr int ListBiosLeft = ListColumn - 1;
inline constexpr int ListBiosTop = ListFirstRow - 1;
inline constexpr int ListBiosRight = ListLastColumn - 1;
inline constexpr int ListBiosBottom = ListLastRow - 1;

// The status panel: labels from column 45, values after them; nothing reaches column 80,
// the frame's right border.
inline constexpr int PanelLabelColumn = 45;
inline constexpr int PanelLastColumn = 79;
inline constexpr int FilesFoundRow = 8;
inline constexpr int FilesFoundColumn = 58;
inline constexpr int BytesRow = 9;
inline constexpr int BytesColumn = 59;
inline constexpr int DriveRow = 11;
inline constexpr int DriveColumn = 51;
inline constexpr int DiskFreeRow = 12;
inline constexpr int DiskFreeColumn = 61;
inline constexpr int FreeMemoryRow = 14;
inline constexpr int FreeMemoryColumn = 58;

}  // namespace layout
