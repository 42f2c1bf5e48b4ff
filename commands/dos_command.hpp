// The DOS command on tagged files.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/short_string.hpp"

struct FileEntry;

extern platform::ShortString<80> LastCommand;  // owner: commands/dos_command

void DosCommand(FileEntry* entry);
// Shows the executing screen and runs the line once through the interpreter.
void RunCommand(std::string_view command);
