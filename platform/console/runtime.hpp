// Run-time support: the exit procedure chain, halt with a code, run-time faults, and the
// wrapper that runs the program so that every end passes through the chain.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

using ExitProcedure = void (*)();

// The exit procedure in force; the run-time support calls it on termination. An exit
// procedure that wants the chain to go on stores the previous one back here.
extern ExitProcedure ExitProc;  // owner: run-time support
// The exit code of the ending program, set before the chain runs.
extern int ExitCode;  // owner: run-time support
// Nil unless the end was caused by a run-time fault.
extern const void* ErrorAddr;  // owner: run-time support
// The name the program was started by (argv[0] without its folder), for its messages on
// standard error; "velk" until RunProgram sets it.
extern std::string ProgramNameForMessages;  // owner: run-time support

// What Halt throws to unwind to RunProgram, which then runs the exit procedure chain.
// Tests that call a procedure directly may catch it to see the code.
struct ProgramHalt {
    int Code;
};

// Ends the program from anywhere with the code, through the exit procedure chain.
[[noreturn]] void Halt(int code);

// A run-time fault: ends the program with the error code and a non-nil fault address.
[[noreturn]] void RunError(int code);

// The program's entry below main(): installs the terminal, starts the console, runs
// body with the command-line words, and then the exit procedure chain, the run-time
// support's own fault report ("Runtime error 3 at 0001:02A4."), and the terminal's
// restoration. No exception escapes; returns the process exit code.
using ProgramBody = void (*)(std::span<const std::string> words);
int RunProgram(int argc, char** argv, ProgramBody body);

// The fault address as the run-time support reports it: "SSSS:OOOO".
std::string FaultAddressText(const void* address);

// Puts the platform back as at program start: heap, console, screen, run-time globals,
// break flag. For running the program more than once in one process (tests).
void ResetPlatformState();

}  // namespace platform
