// What the real terminal does about what its signal handlers noted: a resize (the size
// read again, the screen drawn anew or the notice shown) and a continue after a stop
// (termios, the alternate screen and its modes taken again).
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

namespace platform {

using namespace terminal_signals;

void HostTerminal::QuerySize() {
    winsize size{};
    if (outputIsTty_ && ioctl(options_.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        size.ws_row > 0) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
    }
}

void HostTerminal::HandleResize() {
    ResizePending = 0;
    QuerySize();
    if (!fullScreen_) return;
    tooSmall_ = columns_ < ScreenColumns || rows_ < ScreenRows;
    Invalidate();
    RepaintLast();
}

void HostTerminal::ServiceSignals() {
    if (ContinuePending) HandleContinue();
    if (ResizePending) HandleResize();
}

void HostTerminal::HandleContinue() {
    ContinuePending = 0;
    if (gone_ || !inputIsTty_ || !outputIsTty_) return;
    // Continued in the background: the terminal is another job's until brought back.
    while (options_.InstallSignalHandlers && tcgetpgrp(options_.InputFd) >= 0 &&
           tcgetpgrp(options_.InputFd) != getpgrp() && !BreakPending() && !BreakComing()) {
        raise(SIGTTOU);
        ContinuePending = 0;
    }
    // A stop of the program's own gave the terminal back: the shell wrote on the main
    // screen. A continue that followed no such stop (kill -CONT), or a stop no handler
    // saw (SIGSTOP), left the alternate screen in force, so whatever the shell wrote
    // meanwhile went there and the main screen is as it was: the start row stands. Off
    // the full screen the program and the shell share the main screen.
    const bool gaveBack = StopGaveTerminalBack.exchange(0) != 0;
    bool givenBack = true;
    if (rawMode_) {
        struct termios now {};
        givenBack = tcgetattr(options_.InputFd, &now) != 0 || (now.c_lflag & (ICANON | ECHO)) != 0;
        rawMode_ = false;
        SetRawMode(true);
    }
    if (fullScreen_) givenBack = gaveBack;
    // The shell wrote on the main screen meanwhile ("Stopped", "fg"): the program starts
    // again where its cursor is, so that the closing line goes below the shell's lines,
    // not over them.
    const std::optional<CursorReport> report = givenBack ? AskCursorPosition() : std::nullopt;
    if (report) {
        rowTakenBackAt_ = std::max(1, report->Row);
        lineRow_ = *rowTakenBackAt_;
        lineColumn_ = std::max(1, report->Column);
        rowKnown_ = true;
        if (fullScreen_) {
            entryRow_ = lineRow_;
            entryColumn_ = std::min(lineColumn_, columns_);
        }
    }
    if (!fullScreen_) return;
    Append(sequences::EnterAlternateScreen);
    Append(sequences::ChildModeReset);
    Append(sequences::ChildPositionReset);
    picture_.ForgetCursor();
    Flush();
    ResizePending = 1;  // HandleResize repaints the whole screen, at whatever size it has now
}

}  // namespace platform
