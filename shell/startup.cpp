// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "shell/startup.hpp"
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
std::string UpperCase(std::string_view t) { return std::string(t); }
void StartProgram(std::span<const std::string>) {}
