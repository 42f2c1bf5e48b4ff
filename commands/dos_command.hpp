// The DOS command on tagged files.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/short_string.hpp"

struct FileEntry;

// The command line last given, offered again at the next prompt; lives for the whole run.
extern platform::ShortString<255> LastCommand;  // owner: commands/dos_command; emptied by shell/startup

void DosCommand(FileEntry* entry);
// Shows the executing screen and runs the line once through the interpreter.
void RunCommand(std::string_view command);
