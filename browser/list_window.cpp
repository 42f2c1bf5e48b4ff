// The list window (rows 9-22, columns 2-39) with the cursor bar, the one-line scrolling
// steps at its edges, and the directory line of the entry under the bar.
#include "browser/list_window.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/text/host_text.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"

FileEntry* CurrentEntry = nullptr;
int CursorRow = 1;
bool DirLineDirty = false;

namespace {

using layout::ListRows;

constexpr int FirstScreenRow = layout::ListFirstRow;  // window row 1
constexpr int WindowColumn = layout::ListColumn;
constexpr int WindowWidth = layout::ListWidth;
// The name column of every row (after the leading blank or the tag mark).
constexpr int NameColumn = layout::ListColumn + 1;
constexpr int NameColumns = 12;

// The attributes are written as they are, not through MapColour.
constexpr std::uint8_t PlainAttr = 15;
constexpr std::uint8_t PlainTaggedColourAttr = 4;
constexpr std::uint8_t BarColourAttr = 31;
constexpr std::uint8_t BarTaggedColourAttr = 64;
constexpr std::uint8_t BarMonoAttr = 120;

// The text of one window row: the line itself in colour; in monochrome the tag mark in
// front of it. A monochrome line with a nine-digit size is 38 long, so the marked text
// is cut to the window width to keep the frame line in column 40 intact.
std::string RowText(const FileEntry* entry) {
    std::string text;
    if (MonoMode) {
        text.push_back(IsTagged(entry) ? '*' : ' ');
    }
    text.append(entry->Line.View());
    if (text.size() > WindowWidth) {
        text.resize(WindowWidth);
    }
    return text;
}

std::uint8_t PlainAttribute(const FileEntry* entry) {
    if (MonoMode) {
        return PlainAttr;
    }
    return IsTagged(entry) ? PlainTaggedColourAttr : PlainAttr;
}

std::uint8_t BarAttribute(const FileEntry* entry) {
    if (MonoMode) {
        return BarMonoAttr;
    }
    return IsTagged(entry) ? BarTaggedColourAttr : BarColourAttr;
}

// The row, then the name itself over the stand-ins its cells hold in the line: the
// host characters where CP437 lacks them (the same columns, in the same attribute).
// The stand-in of a character such as a bullet or a music note is the byte of a control
// (bell, carriage return) that the row's text would act on: those cells are written as
// "?" first, the name itself over them.
void PaintRow(const FileEntry* entry, int row, std::uint8_t attribute) {
    const int screenRow = row + FirstScreenRow - 1;
    const std::string name = EntryFileName(entry);
    const bool ascii = platform::IsPrintableAscii(name);
    std::string text = RowText(entry);
    if (!ascii) {
        for (char& c : text)
            if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = '?';
    }
    WriteAt(screenRow, WindowColumn, attribute, text);
    if (ascii) return;
    WriteHostAt(screenRow, NameColumn, attribute, DisplayName(name), NameColumns);
}

}  // namespace

void PaintEntry(FileEntry* entry, int row) { PaintRow(entry, row, PlainAttribute(entry)); }

void PaintBar(FileEntry* entry, int row) { PaintRow(entry, row, BarAttribute(entry)); }

void ClearListWindow() {
    platform::SetWindow(WindowColumn, FirstScreenRow, WindowColumn + WindowWidth - 1,
                        FirstScreenRow + ListRows - 1);
    platform::SetForeground(15);
    platform::SetBackground(0);
    platform::ClearWindow();
    platform::SetWindow(1, 1, platform::ScreenColumns, platform::ScreenRows);
}

void PaintPage(FileEntry* top) {
    int row = 1;
    for (FileEntry* entry = top; entry != nullptr && row <= ListRows; entry = entry->Next) {
        PaintEntry(entry, row);
        ++row;
    }
    CurrentEntry = top;
    CursorRow = 1;
    PaintBar(top, 1);
}

// The window moves up by one line.
void StepDownScrolling(FileEntry*& entry) {
    if (entry->Next == nullptr) {
        return;
    }
    CursorRow = ListRows;
    PaintEntry(entry, ListRows);
    ScrollRegion(layout::ListBiosLeft, layout::ListBiosTop, layout::ListBiosRight, layout::ListBiosBottom, 1,
                 0, false);
    entry = entry->Next;
    PaintBar(entry, ListRows);
}

void StepUpScrolling(FileEntry*& entry) {
    if (entry->Prev == nullptr) {
        return;
    }
    CursorRow = 1;
    PaintEntry(entry, 1);
    ScrollRegion(layout::ListBiosLeft, layout::ListBiosTop, layout::ListBiosRight, layout::ListBiosBottom, 1,
                 0, true);
    entry = entry->Prev;
    PaintBar(entry, 1);
}

void MoveBarDown() {
    if (CurrentEntry->Next == nullptr) {
        return;
    }
    ++CursorRow;
    if (CursorRow <= ListRows) {
        PaintEntry(CurrentEntry, CursorRow - 1);
        PaintBar(CurrentEntry->Next, CursorRow);
        CurrentEntry = CurrentEntry->Next;
    } else {
        StepDownScrolling(CurrentEntry);
    }
}

void MoveBarUp() {
    if (CurrentEntry->Prev == nullptr) {
        return;
    }
    --CursorRow;
    if (CursorRow >= 1) {
        PaintEntry(CurrentEntry, CursorRow + 1);
        PaintBar(CurrentEntry->Prev, CursorRow);
        CurrentEntry = CurrentEntry->Prev;
    } else {
        StepUpScrolling(CurrentEntry);
    }
}

void RepaintList() {
    WriteDirectoryLabel();
    PaintPage(FirstEntry);
    DirLineDirty = true;
}

void WriteDirectoryLabel() {
    WriteAt(layout::DirectoryLabelRow, layout::DirectoryLineColumn, RoleColour(ColourRole::Labels),
            "Directory of file:      ");
}

void RepaintDirectoryLine() {
    // From column 2 up to the frame line in column 65.
    WriteAt(layout::DirectoryLineRow, layout::DirectoryLineColumn - 1, 15,
            std::string(layout::DirectoryLineColumns + 1, ' '));
    WriteHostAt(layout::DirectoryLineRow, layout::DirectoryLineColumn, 15, EntryDosFolder(CurrentEntry),
                static_cast<int>(layout::DirectoryLineColumns));
    DirLineDirty = false;
}
