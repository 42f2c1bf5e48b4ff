// The real terminal's core: taking the file descriptors at start and giving them back at
// the end, the output buffer and its writes, raw mode, the bell and sleeping. The other
// members live in the host_terminal_*.cpp files and child_handover.cpp, one job each.
#include "platform/terminal/host_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/terminal/host_terminal_detail.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

namespace platform {

using namespace terminal_signals;
using host_terminal_detail::NowMs;

HostTerminal::HostTerminal(const HostTerminalOptions& options)
    : options_(options), caps_{options.Utf8, options.TrueColor}, decoder_(options.Utf8) {
    inputIsTty_ = isatty(options_.InputFd) == 1;
    outputIsTty_ = isatty(options_.OutputFd) == 1;
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
    }
    if (inputIsTty_ && tcgetattr(options_.InputFd, &SavedTermios) != 0) inputIsTty_ = false;
    TermiosChanged = 0;
    WakeFd = wakeWrite_;
    OutputFd = outputIsTty_ ? options_.OutputFd : -1;
    InputFd = inputIsTty_ ? options_.InputFd : -1;
    KeepRestoration(outputIsTty_ ? sequences::LineRestore : std::string_view{});
    if (options_.InstallSignalHandlers) InstallHandlers(options_.UnansweredBreakMs);
    QuerySize();
    // A terminal the program will refuse is not asked anything.
    if (inputIsTty_ && outputIsTty_ && options_.TermRefusal.empty()) {
        // Raw from the first question on, and kept so until the end or a child: keys typed
        // ahead (a fast typist, a paste) then wait unechoed and as they were typed (Enter
        // as CR, not turned into LF) for the first key read. Given back in between, the
        // line discipline would echo them onto the main screen and change them.
        SetRawMode(true);
        if (const std::optional<CursorReport> report = AskCursorPosition()) {
            startRow_ = std::max(1, report->Row);
            lineColumn_ = std::max(1, report->Column);
            rowKnown_ = true;
        }
    }
    lineRow_ = startRow_;
}

HostTerminal::~HostTerminal() {
    Shutdown();
    if (options_.InstallSignalHandlers) RemoveHandlers();
    if (WakeFd == wakeWrite_) WakeFd = -1;
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

// --- output ---

void HostTerminal::Append(std::string_view bytes) {
    if (!gone_) out_.append(bytes);
}

void HostTerminal::Flush() {
    if (out_.empty()) return;
    std::string bytes;
    bytes.swap(out_);
    WriteAll(bytes);
}

void HostTerminal::WriteAll(std::string_view bytes) {
    while (!bytes.empty() && !gone_) {
        const ssize_t written = write(options_.OutputFd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{options_.OutputFd, POLLOUT, 0};
                poll(&wait, 1, 100);
                continue;
            }
            if (!outputIsTty_) {
                // A file or pipe that takes no more: the rest of the output is dropped and
                // the end reports it; nothing is read from it, so this is no break.
                outputError_ = errno;
                gone_ = true;
                out_.clear();
                return;
            }
            TerminalGone();
            return;
        }
        ++stats_.Writes;
        stats_.Bytes += written;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void HostTerminal::TerminalGone() {
    // Nothing more can be shown or read: end as after a break, without waiting on it.
    gone_ = true;
    out_.clear();
    RequestBreak();
}

void HostTerminal::SetRawMode(bool raw) {
    if (!inputIsTty_ || raw == rawMode_) return;
    if (!raw) {
        tcsetattr(options_.InputFd, TCSADRAIN, &SavedTermios);
        TermiosChanged = 0;
        rawMode_ = false;
        return;
    }
    struct termios settings = SavedTermios;
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    settings.c_lflag |= ISIG;  // Ctrl-C stays a signal: the break check is then a flag test
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    // Ctrl-\ and Ctrl-Z are keys of the program, not signals.
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    TermiosChanged = 1;
    // Started in the background, the change stops the program (SIGTTOU) and fails with
    // EINTR once it goes on in the foreground: made again then, not left undone.
    int result = 0;
    do {
        result = tcsetattr(options_.InputFd, TCSADRAIN, &settings);
    } while (result != 0 && errno == EINTR && !BreakPending() && !BreakComing());
    if (result == 0) rawMode_ = true;
    if (result != 0) TermiosChanged = 0;
}

void HostTerminal::Bell() {
    if (!outputIsTty_) return;
    Append(sequences::Bell);
    Flush();
}

void HostTerminal::Sleep(int milliseconds) {
    Flush();
    const std::int64_t end = NowMs() + std::max(0, milliseconds);
    while (!BreakPending()) {
        const std::int64_t left = end - NowMs();
        if (left <= 0) break;
        ServiceSignals();
        pollfd wake{wakeRead_, POLLIN, 0};
        if (poll(&wake, wakeRead_ >= 0 ? 1 : 0, static_cast<int>(left)) > 0) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
    }
}

}  // namespace platform
