// Start-up and command line: the globals given their start values here.
#pragma once

#include <span>
#include <string>

#include "platform/console/runtime.hpp"
#include "platform/text/short_string.hpp"

extern platform::ShortString<80> Filespec;   // owner: shell/startup
extern platform::ShortString<80> DriveList;  // owner: shell/startup
extern int ArgCount;                         // owner: shell/startup
extern std::string StartDir;                 // owner: shell/startup (kept whole: host paths are long)
extern int StartRow;                         // owner: shell/startup
extern char SearchedDrives[27];              // owner: shell/startup (element 0: drive being searched)
extern int DriveCount;                       // owner: shell/startup
extern int DriveIndex;                       // owner: shell/startup
extern bool DriveWarningPending;             // owner: shell/startup
extern platform::ExitProcedure SavedExitProc;  // owner: shell/startup

// Every letter a to z upper-cased; other bytes unchanged.
std::string UpperCase(std::string_view text);

// Start-up up to the hand-off: reads the command line and records the start state.
// Ends the program itself for a bad third word and for the usage screen.
void StartUp(std::span<const std::string> words);

// The program: start-up, then the usage screen or the search run.
void StartProgram(std::span<const std::string> words);
