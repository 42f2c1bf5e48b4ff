// The start state's storage, with the values it holds before start-up runs.
#include "shell/startup_state.hpp"

platform::ShortString<80> Filespec;
platform::ShortString<80> DriveList;
int ArgCount = 0;
std::string StartDir;
int StartRow = 1;
char SearchedDrives[27] = {};
int DriveCount = 0;
int DriveIndex = 1;
bool DriveWarningPending = true;
platform::ExitProcedure SavedExitProc = nullptr;
