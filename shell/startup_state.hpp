// The start state of a run: the command line as read, the drives to search and searched,
// the folder and screen row the program started from. Data only; start-up fills it.
#pragma once

#include <string>

#include "platform/console/runtime.hpp"
#include "platform/text/short_string.hpp"

// All of these are set by StartUp and live for the whole run.
extern platform::ShortString<80> Filespec;  // owner: shell/startup_state; written by start-up only
extern platform::ShortString<80>
    DriveList;        // owner: shell/startup_state; start-up, then the search run eats it letter by letter
extern int ArgCount;  // owner: shell/startup_state; written by start-up only
extern std::string StartDir;  // owner: shell/startup_state; start-up only (kept whole: host paths are long)
extern int
    StartRow;  // owner: shell/startup_state; written by start-up, and by the exit procedure after a stop
extern char SearchedDrives[27];  // owner: shell/startup_state; start-up, the search run (element 0: drive
                                 // being searched)
extern int DriveCount;  // owner: shell/startup_state; start-up, the search run counts the drives searched
extern int DriveIndex;  // owner: shell/startup_state; start-up, the browser's drive switch
extern bool DriveWarningPending;  // owner: shell/startup_state; start-up, the search run clears it
extern platform::ExitProcedure
    SavedExitProc;  // owner: shell/startup_state; start-up; put back by the exit procedure
