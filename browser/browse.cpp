// The browser's key loop: reads one key per turn and moves the bar, pages, tags, sorts,
// switches the drive shown in the status panel, and hands over to the dump, the viewer
// and the DOS command, until Esc.
#include "browser/browse.hpp"

#include <cstdint>
#include <string>

#include "browser/frame.hpp"
#include "browser/list_window.hpp"
#include "commands/dos_command.hpp"
#include "commands/dump.hpp"
#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/key_codes.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/ascii.hpp"
#include "search/result_list.hpp"
#include "search/sort.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup_state.hpp"
#include "shell/status_panel.hpp"
#include "viewer/viewer.hpp"

namespace {

constexpr int PageSize = layout::ListRows;

void PageUp() {
    FileEntry* entry = CurrentEntry;
    for (int step = 0; step < PageSize && entry->Prev != nullptr; ++step) {
        entry = entry->Prev;
    }
    PaintPage(entry);
}

void PageDown() {
    ClearListWindow();
    FileEntry* entry = CurrentEntry;
    for (int step = 0; step < PageSize && entry->Next != nullptr; ++step) {
        entry = entry->Next;
    }
    PaintPage(entry);
}

void GoHome() {
    ClearListWindow();
    PaintPage(FirstEntry);
}

// The last entry alone on row 1 of a blank window. The list keeps its last entry, so a
// list of any length is not walked for it.
void GoEnd() {
    CurrentEntry = LastEntry;
    ClearListWindow();
    CursorRow = 1;
    PaintBar(CurrentEntry, 1);
}

// Makes the root of the selected drive current and shows that drive in the panel. A
// drive that cannot be entered is a run-time fault: the program ends through the exit
// procedure with the DOS error code as the fault number.
void SwitchDrive() {
    char letter = SearchedDrives[DriveIndex];
    std::string root{letter, ':', '\\'};
    int result = platform::ChangeDirectory(root);
    if (result != platform::DosOk) {
        platform::RunError(result);
    }
    ShowDrive(letter);
    DirLineDirty = true;
}

void NextDrive() {
    DriveIndex = DriveIndex >= DriveCount ? 1 : DriveIndex + 1;
    SwitchDrive();
}

void PreviousDrive() {
    DriveIndex = DriveIndex <= 1 ? DriveCount : DriveIndex - 1;
    SwitchDrive();
}

void ToggleTagUnderBar() {
    ToggleTag(CurrentEntry);
    PaintBar(CurrentEntry, CursorRow);
}

void RepaintFromFirst() {
    ClearListWindow();
    PaintPage(FirstEntry);
    DirLineDirty = true;
}

void TagAllAndRepaint() {
    TagAll();
    RepaintFromFirst();
}

void UntagAllAndRepaint() {
    UntagAll();
    RepaintFromFirst();
}

void InvertAndRepaint() {
    InvertTags();
    RepaintFromFirst();
}

void SortAndRepaint() {
    std::string notice = std::string(32, ' ') + "SORTING..." + std::string(30, ' ');
    WriteAt(layout::NoticeRow, layout::NoticeColumn, RoleColour(ColourRole::SortingNotice), notice);
    SortList();
    WriteAt(layout::NoticeRow, layout::NoticeColumn, RoleColour(ColourRole::NoticeLine), NoticeLine);
    PaintPage(FirstEntry);
    DirLineDirty = true;
}

void ViewCurrentEntry() {
    SaveScreen(BrowserScreen);
    ViewFile(EntryPath(CurrentEntry), EntryHostPath(CurrentEntry));
    RestoreScreen(BrowserScreen);
}

void ActOnExtendedKey(int scan) {
    switch (scan) {
        case platform::scan::Up:
            if (CurrentEntry->Prev != nullptr) {
                MoveBarUp();
                DirLineDirty = true;
            }
            break;
        case platform::scan::Down:
            if (CurrentEntry->Next != nullptr) {
                MoveBarDown();
                DirLineDirty = true;
            }
            break;
        case platform::scan::PgUp:
            if (CurrentEntry->Prev != nullptr) {
                PageUp();
                DirLineDirty = true;
            }
            break;
        case platform::scan::PgDn:
            if (CurrentEntry->Next != nullptr) {
                PageDown();
                DirLineDirty = true;
            }
            break;
        case platform::scan::Home:
            if (CurrentEntry->Prev != nullptr) {
                GoHome();
                DirLineDirty = true;
            }
            break;
        case platform::scan::End:
            if (CurrentEntry->Next != nullptr) {
                GoEnd();
                DirLineDirty = true;
            }
            break;
        case platform::scan::Right:
            if (DriveCount > 1) {
                NextDrive();
            }
            break;
        case platform::scan::Left:
            if (DriveCount > 1) {
                PreviousDrive();
            }
            break;
        default:
            break;
    }
}

// Letters in either case; the caller never passes an extended key here, so the scan
// code 73 of PgUp is never taken for "I".
void ActOnKey(int key, bool& done) {
    switch (platform::AsciiUpper(key)) {
        case platform::key::Enter:
            DosCommand(CurrentEntry);
            break;
        case platform::key::Esc:
            done = true;
            break;
        case platform::key::Space:
            ToggleTagUnderBar();
            break;
        case 'T':
            TagAllAndRepaint();
            break;
        case 'U':
            UntagAllAndRepaint();
            break;
        case 'I':
            InvertAndRepaint();
            break;
        case 'S':
            SortAndRepaint();
            break;
        case 'D':
            DumpList();
            break;
        case 'V':
            ViewCurrentEntry();
            break;
        default:
            break;
    }
}

}  // namespace

void BrowseResults() {
    HighlightKeys();
    WriteDirectoryLabel();
    PaintPage(FirstEntry);
    DirLineDirty = true;

    bool done = false;
    while (!done) {
        platform::SetForeground(15);
        platform::SetBackground(0);
        if (DirLineDirty) {
            RepaintDirectoryLine();
        }
        int key = platform::ReadKey();
        if (key == 0) {
            ActOnExtendedKey(platform::ReadKey());
        } else {
            ActOnKey(key, done);
        }
    }
}
