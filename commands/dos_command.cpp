// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "commands/dos_command.hpp"
platform::ShortString<80> LastCommand;
void DosCommand(FileEntry*) {}
void RunCommand(std::string_view) {}
