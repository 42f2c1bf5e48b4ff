// Run-time support: halt and run-time faults unwind to RunProgram, which runs the exit
// procedure chain, reports a fault, and gives the terminal back. No exception leaves it.
#include "platform/runtime.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "platform/console_library.hpp"
#include "platform/dos_services.hpp"
#include "platform/folder_walk.hpp"
#include "platform/heap.hpp"
#include "platform/terminal.hpp"

namespace platform {

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
const void* ErrorAddr = nullptr;

namespace {

constexpr int HeapOverflowFault = 203;
constexpr int UnexpectedExceptionFault = 217;
// An exit procedure that keeps installing itself would otherwise never let the program end.
constexpr int MaxExitProcedures = 10000;

// Faults are reported relative to this function, so that a fault site gives the same
// address in every run of one build.
void AddressAnchor() {}

[[noreturn]] void RaiseFault(int code, const void* address) {
    ExitCode = code;
    ErrorAddr = address != nullptr ? address : reinterpret_cast<const void*>(&AddressAnchor);
    throw ProgramHalt{code};
}

void FaultFromException(const void* site) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        ExitCode = HeapOverflowFault;
    } catch (...) {
        ExitCode = UnexpectedExceptionFault;
    }
    ErrorAddr = site;
}

template <typename Step>
void RunGuarded(Step step) {
    try {
        step();
    } catch (const ProgramHalt& halt) {
        ExitCode = halt.Code;
    } catch (...) {
        FaultFromException(reinterpret_cast<const void*>(&RunProgram));
    }
}

void RunExitChain() {
    for (int called = 0; ExitProc != nullptr && called < MaxExitProcedures; ++called) {
        const ExitProcedure procedure = ExitProc;
        ExitProc = nullptr;
        RunGuarded([procedure] { procedure(); });
    }
}

void ReportFault() {
    if (ErrorAddr == nullptr) return;
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %d at %s.", ExitCode,
                  FaultAddressText(ErrorAddr).c_str());
    try {
        WriteText(line);
        WriteLineBreak();
    } catch (...) {
        // A break during the report only shortens it.
    }
}

}  // namespace

std::string FaultAddressText(const void* address) {
    const auto anchor = reinterpret_cast<std::uintptr_t>(&AddressAnchor);
    const auto site = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t distance = site >= anchor ? site - anchor : anchor - site;
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>((distance >> 16) & 0xFFFF),
                  static_cast<unsigned>(distance & 0xFFFF));
    return text;
}

void Halt(int code) {
    ExitCode = code;
    ErrorAddr = nullptr;
    throw ProgramHalt{code};
}

void RunError(int code) { RaiseFault(code, __builtin_return_address(0)); }

void ResetPlatformState() {
    ExitProc = nullptr;
    ExitCode = 0;
    ErrorAddr = nullptr;
    HeapReset();
    ConsoleReset();
    ClearBreak();
}

int RunProgram(int argc, char** argv, ProgramBody body) {
    try {
        if (!TerminalInstalled()) InstallTerminal(CreateHostTerminal());
    } catch (...) {
    }
    if (!TerminalInstalled()) {
        std::fputs("velk: no terminal could be set up\n", stderr);
        return 1;
    }
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));

    ExitCode = 0;
    ErrorAddr = nullptr;
    RunGuarded([&] {
        StartDosServices();
        ConsoleStart();
        body(words);
        ExitCode = 0;
        ErrorAddr = nullptr;
    });
    StopReadAhead();  // a walk's workers never outlive it; here for an end that did not unwind one
    RunExitChain();
    ReportFault();
    try {
        ActiveTerminal().Shutdown();
    } catch (...) {
    }
    return ExitCode;
}

}  // namespace platform
