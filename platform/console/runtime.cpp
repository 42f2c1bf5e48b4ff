// Run-time support: halt and run-time faults unwind to RunProgram, which runs the exit
// procedure chain, reports a fault, and gives the terminal back. No exception leaves it.
#include "platform/console/runtime.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/dos/folder_walk.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
const void* ErrorAddr = nullptr;
std::string ProgramNameForMessages = "velk";

namespace {

constexpr int HeapOverflowFault = 203;
// A start refused for a faulty setting ends like a bad command line.
constexpr int RefusedStartCode = 2;
constexpr int UnexpectedExceptionFault = 217;
constexpr int OutputNotWrittenCode = 1;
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

// The name the program was started by, for its messages on standard error.
std::string ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "velk";
    const std::string_view path = argv[0];
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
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
    // A mistyped drive or heap setting must not quietly search something else or with
    // another heap: it is refused before the terminal shows anything.
    ProgramNameForMessages = ProgramName(argc, argv);
    std::vector<std::string> problems = DriveSettingProblems();
    if (std::string heapProblem = ApplyHeapSetting(); !heapProblem.empty()) problems.push_back(heapProblem);
    if (!problems.empty()) {
        for (const std::string& problem : problems) WriteDiagnostic(ProgramNameForMessages + ": " + problem);
        return RefusedStartCode;
    }
    PrepareFolderWalks();  // while the process has one thread: the terminal starts one of its own
    try {
        if (!TerminalInstalled()) InstallTerminal(CreateHostTerminal());
    } catch (...) {
    }
    if (!TerminalInstalled()) {
        WriteDiagnostic(ProgramNameForMessages + ": no terminal could be set up");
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
    int outputError = 0;
    try {
        ActiveTerminal().Shutdown();
        outputError = ActiveTerminal().OutputError();
    } catch (...) {
    }
    // Output to a file or pipe that did not take it all: the reader has not got what the
    // program wrote, which the exit code and standard error say.
    if (outputError != 0) {
        WriteDiagnostic(ProgramNameForMessages +
                        ": the output could not be written: " + std::strerror(outputError));
        return OutputNotWrittenCode;
    }
    return ExitCode;
}

}  // namespace platform
