// The one reset of the application's globals for tests.
#include "support/program_globals.hpp"

#include "browser/list_window.hpp"
#include "commands/dos_command.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/deliverable.hpp"
#include "shell/presentation.hpp"
#include "shell/startup_state.hpp"

// Overwrites the globals in place with fixed values and takes no input, so it can be called before
// a test however the previous one ended.
void ResetProgramGlobals() {
    FirstEntry = nullptr;
    LastEntry = nullptr;
    ResetResultList();
    CurrentEntry = nullptr;
    CursorRow = 1;
    DirLineDirty = false;
    MonoMode = false;
    ThisDeliverable = Deliverable::Velk;
    LastCommand = "";
    Filespec = "";
    DriveList = "";
    ArgCount = 0;
    StartDir.clear();
    StartRow = 1;
    // The whole array is cleared whatever DriveCount says, so no letter from an earlier test stays
    // behind it.
    for (char& drive : SearchedDrives) drive = '\0';
    DriveCount = 0;
    DriveIndex = 1;
    DriveWarningPending = true;
    SavedExitProc = nullptr;
}
