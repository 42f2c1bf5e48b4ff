// The exit procedure that puts the machine back as it was at start, and the heap-error
// hook that turns a failed allocation into nil.
#include "shell/exit_handler.hpp"

#include <optional>
#include <string_view>

#include "console/cursor.hpp"
#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/result_list.hpp"
#include "shell/deliverable.hpp"
#include "shell/startup_state.hpp"

namespace {

constexpr int UsageExitCode = 2;
constexpr int HeapOverflowExitCode = 203;
constexpr std::string_view AbortedLine = "PX-VELK Version 3.0 aborted by user.";

void WriteClosingMessage() {
    if (platform::ErrorAddr != nullptr && platform::ExitCode != HeapOverflowExitCode) {
        platform::WriteLineBreak();
        platform::WriteLine("An error has occurred.");
        platform::WriteLine(Traits().FaultLine2);
        platform::WriteLine("Thank you.");
    } else if (platform::ExitCode == HeapOverflowExitCode) {
        platform::ToneOn(200);
        platform::DelayMs(200);
        platform::ToneOff();
        platform::WriteLine("Error - Too Many Files!");
    } else if (platform::ExitCode != 0) {
        platform::WriteLine(AbortedLine);
    } else {
        platform::WriteLine("Thank You for using PX-Velk Ver. 3.0");
    }
}

}  // namespace

void ExitHandler() {
    platform::SetForeground(7);
    // The usage screen stays as the program left it.
    if (platform::ExitCode != UsageExitCode) {
        RestoreScreen(StartScreen);
        platform::SetForeground(7);
        platform::SetBackground(0);
        // After a stop the start row is where the program took the terminal back, below
        // what the shell wrote meanwhile.
        if (const std::optional<int> row = platform::RowTakenBackAfterStop()) StartRow = *row;
        platform::MoveCursor(1, StartRow);
        platform::WriteLineBreak();
        platform::ClearToEndOfLine();
        SetUnderlineCursor();
        // A start directory that has gone (a command removed it) is a fault here: the
        // rest of the procedure does not run and the fault report follows. Where the
        // program still is in it there is nothing to put back, also when its drive could
        // not be entered at all (no drive of the table is there).
        if (platform::GetCurrentDirectory() != StartDir) {
            const int error = platform::ChangeDirectory(StartDir);
            if (error != platform::DosOk) platform::RunError(error);
        }
        WriteClosingMessage();
    }
    platform::HeapReleaseAll();
    platform::ExitProc = SavedExitProc;
}

void InstallExitHandler() {
    SavedExitProc = platform::ExitProc;
    platform::ExitProc = ExitHandler;
    platform::SetUnansweredBreakLine(AbortedLine);
}

int HeapErrorHandler(std::uint16_t) {
    OutOfMemory = true;
    return 1;
}
