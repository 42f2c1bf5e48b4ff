// The real terminal: termios, the alternate screen, keys, paced rendering, signals.
#include "platform/host_terminal.hpp"

#include "platform/output_pacing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// --- state the signal handlers read; written only outside them ---
// owner: host terminal (all of this block)
volatile sig_atomic_t signalWakeFd = -1;    // the self-pipe that wakes a blocked read
volatile sig_atomic_t signalOutputFd = -1;  // where the fault handler writes the restoration
volatile sig_atomic_t signalInputFd = -1;   // whose termios the fault handler puts back
volatile sig_atomic_t termiosChanged = 0;   // savedTermios must be put back
volatile sig_atomic_t childRunning = 0;     // Ctrl-C then belongs to the child
volatile sig_atomic_t childPid = 0;         // the child the execute service waits for
volatile sig_atomic_t resizePending = 0;
struct termios savedTermios {};
// The bytes that give the terminal back: reset colours, cursor visible with its default
// shape, whole-screen scrolling, main screen. Kept ready so the fault handler only writes.
char restoreBytes[64] = {};
volatile sig_atomic_t restoreLength = 0;

constexpr std::string_view LineRestore = "\x1b[0m\x1b[?25h";
constexpr std::string_view FullScreenRestore = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[r\x1b[?1049l";

void SetRestoreBytes(std::string_view bytes) {
    restoreLength = 0;
    const std::size_t length = std::min(bytes.size(), sizeof restoreBytes);
    if (length > 0) std::memcpy(restoreBytes, bytes.data(), length);
    restoreLength = static_cast<sig_atomic_t>(length);
}

void WakeUp() {
    const int fd = signalWakeFd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
}

void OnBreakSignal(int signal) {
    if (signal == SIGINT && childRunning) return;  // the child gets it too and deals with it
    const int saved = errno;
    // The program waits for its child before it can end: the child is asked to end too
    // (a hang-up reaches it only when the terminal's controlling process has ended).
    if (const pid_t child = childPid; child > 0) kill(child, signal);
    RequestBreak();
    WakeUp();
    errno = saved;
}

void OnResize(int) {
    const int saved = errno;
    resizePending = 1;
    WakeUp();
    errno = saved;
}

void OnBrokenPipe(int) {
    // A write to a terminal or pipe that went away fails with EPIPE and is handled there.
}

void OnFault(int signal) {
    // Async-signal-safe calls only: write, tcsetattr, raise.
    const int output = signalOutputFd;
    if (output >= 0 && restoreLength > 0) {
        [[maybe_unused]] const ssize_t ignored =
            write(output, restoreBytes, static_cast<std::size_t>(restoreLength));
    }
    const int input = signalInputFd;
    if (input >= 0 && termiosChanged) tcsetattr(input, TCSANOW, &savedTermios);
    // The handler was installed with SA_RESETHAND: raising again ends as the fault would.
    raise(signal);
}

constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every signal whose default action ends the program at once, faults and quit alike.
// SIGXFSZ is not among them: it is ignored, so a write past the file-size limit fails with
// an error code (the dump then says so and keeps the old file) instead of ending the program.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU};
constexpr int FaultSignalCount = static_cast<int>(std::size(FaultSignals));

struct SavedHandlers {
    struct sigaction Break[3];
    struct sigaction Fault[FaultSignalCount];
    struct sigaction Resize;
    struct sigaction Pipe;
    struct sigaction FileSize;
};
SavedHandlers previousHandlers;
bool handlersInstalled = false;

void InstallHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnBreakSignal;
    action.sa_flags = 0;  // no SA_RESTART: a blocked read wakes up
    for (int i = 0; i < 3; ++i) sigaction(BreakSignals[i], &action, &previousHandlers.Break[i]);
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, &previousHandlers.Resize);
    action.sa_handler = OnBrokenPipe;
    sigaction(SIGPIPE, &action, &previousHandlers.Pipe);
    action.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &action, &previousHandlers.FileSize);
    action.sa_handler = OnFault;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int i = 0; i < FaultSignalCount; ++i) sigaction(FaultSignals[i], &action, &previousHandlers.Fault[i]);
    handlersInstalled = true;
}

void RemoveHandlers() {
    if (!handlersInstalled) return;
    for (int i = 0; i < 3; ++i) sigaction(BreakSignals[i], &previousHandlers.Break[i], nullptr);
    for (int i = 0; i < FaultSignalCount; ++i) sigaction(FaultSignals[i], &previousHandlers.Fault[i], nullptr);
    sigaction(SIGWINCH, &previousHandlers.Resize, nullptr);
    sigaction(SIGPIPE, &previousHandlers.Pipe, nullptr);
    sigaction(SIGXFSZ, &previousHandlers.FileSize, nullptr);
    handlersInstalled = false;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ContainsUtf8(const char* value) {
    std::string lowered;
    for (const char* p = value; *p != '\0'; ++p)
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

bool IsBlankCell(std::uint8_t c) { return c == ' ' || c == 0 || c == 255; }

// The terminal whose held-back output the pacing hooks send (the last one made).
HostTerminal* pacedTerminal = nullptr;  // owner: host terminal

}  // namespace

void NoteRunningChild(int pid) { childPid = pid; }

void PresentIfDue() {
    if (pacedTerminal != nullptr) pacedTerminal->PresentHeldBack(false);
}

void PresentBeforeBlocking() {
    if (pacedTerminal != nullptr) pacedTerminal->PresentHeldBack(true);
}

bool PresentWouldShow() { return pacedTerminal == nullptr || pacedTerminal->WouldRenderNow(); }

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    // The first one set decides, as for the C library.
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value != nullptr && *value != '\0') return ContainsUtf8(value);
    }
    return false;
}

bool TerminalHasColour(const char* term) {
    if (term == nullptr || *term == '\0') return false;
    const std::string_view name = term;
    if (name == "dumb" || name.starts_with("vt52") || name.starts_with("vt1") || name.starts_with("vt2") ||
        name.starts_with("vt3") || name.starts_with("vt4"))
        return false;
    return !(name.ends_with("-m") || name.ends_with("-mono"));
}

bool ColourTermIsTrueColor(const char* colorterm) {
    if (colorterm == nullptr) return false;
    const std::string_view value = colorterm;
    return value == "truecolor" || value == "24bit";
}

HostTerminalOptions HostTerminalOptions::FromEnvironment() {
    HostTerminalOptions options;
    options.Utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    options.TrueColor = ColourTermIsTrueColor(std::getenv("COLORTERM"));
    options.Colour = TerminalHasColour(std::getenv("TERM"));
    return options;
}

HostTerminal::HostTerminal(const HostTerminalOptions& options)
    : options_(options), caps_{options.Utf8, options.TrueColor}, decoder_(options.Utf8) {
    inputIsTty_ = isatty(options_.InputFd) == 1;
    outputIsTty_ = isatty(options_.OutputFd) == 1;
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
    }
    if (inputIsTty_ && tcgetattr(options_.InputFd, &savedTermios) != 0) inputIsTty_ = false;
    termiosChanged = 0;
    signalWakeFd = wakeWrite_;
    signalOutputFd = outputIsTty_ ? options_.OutputFd : -1;
    signalInputFd = inputIsTty_ ? options_.InputFd : -1;
    SetRestoreBytes(outputIsTty_ ? LineRestore : std::string_view{});
    if (options_.InstallSignalHandlers) InstallHandlers();
    QuerySize();
    if (inputIsTty_ && outputIsTty_) {
        if (const std::optional<CursorReport> report = AskCursorPosition()) {
            startRow_ = std::max(1, report->Row);
            lineColumn_ = std::max(1, report->Column);
        }
    }
    lineRow_ = startRow_;
    pacedTerminal = this;
}

HostTerminal::~HostTerminal() {
    if (pacedTerminal == this) pacedTerminal = nullptr;
    Shutdown();
    if (options_.InstallSignalHandlers) RemoveHandlers();
    if (signalWakeFd == wakeWrite_) signalWakeFd = -1;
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
        tcsetattr(options_.InputFd, TCSADRAIN, &savedTermios);
        termiosChanged = 0;
        rawMode_ = false;
        return;
    }
    struct termios settings = savedTermios;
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
    termiosChanged = 1;
    if (tcsetattr(options_.InputFd, TCSADRAIN, &settings) == 0) rawMode_ = true;
}

// --- input ---

bool HostTerminal::ReadInput(int timeoutMs) {
    pollfd fds[2] = {{options_.InputFd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = poll(fds, wakeRead_ >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) return errno == EINTR;
    if (wakeRead_ >= 0 && (fds[1].revents & POLLIN) != 0) {
        char drain[64];
        while (read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    char bytes[512];
    const ssize_t count = read(options_.InputFd, bytes, sizeof bytes);
    if (count > 0) {
        decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(count)), NowMs());
        return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // End of input, or the terminal hung up.
    if (count == 0 && rawMode_ && (fds[0].revents & POLLHUP) == 0) return true;  // VMIN 0: nothing yet
    TerminalGone();
    return false;
}

std::optional<CursorReport> HostTerminal::AskCursorPosition(bool askScreen) {
    screenAnswer_.reset();
    if (!inputIsTty_ || !outputIsTty_ || gone_) return std::nullopt;
    const bool wasRaw = rawMode_;
    SetRawMode(true);
    Flush();
    decoder_.TakeModeReport();  // an old answer says nothing about now
    WriteAll(askScreen ? "\x1b[?1049$p\x1b[6n" : "\x1b[6n");
    reportOutstanding_ = true;
    decoder_.ExpectCursorReport(true);
    std::optional<CursorReport> report;
    const std::int64_t deadline = NowMs() + options_.CursorReportTimeoutMs;
    while (!gone_) {
        while (std::optional<PcKey> key = decoder_.Next(NowMs())) typedAhead_.push_back(*key);
        report = decoder_.TakeCursorReport();
        if (std::optional<ModeReport> answer = decoder_.TakeModeReport(); answer && answer->Mode == 1049)
            screenAnswer_ = answer;
        if (report) break;
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) break;
        const std::optional<int> escapeWait = decoder_.MsUntilTimeout(NowMs());
        if (!ReadInput(static_cast<int>(std::min<std::int64_t>(left, escapeWait.value_or(left))))) break;
    }
    if (report) {
        reportOutstanding_ = false;
        decoder_.ExpectCursorReport(false);
    }
    // A late answer stays expected, so that it is not taken for a key.
    if (!wasRaw) SetRawMode(false);
    return report;
}

std::optional<PcKey> HostTerminal::ReadKey(bool wait) {
    if (!typedAhead_.empty()) {
        const PcKey key = typedAhead_.front();
        typedAhead_.pop_front();
        return key;
    }
    if (gone_) {
        RequestBreak();
        return std::nullopt;
    }
    Flush();
    const bool rawForThisRead = !fullScreen_ && !rawMode_;
    if (rawForThisRead) SetRawMode(true);
    std::optional<PcKey> key;
    bool pollOnce = !wait;
    while (!gone_) {
        key = decoder_.Next(NowMs());
        if (reportOutstanding_ && decoder_.TakeCursorReport()) {
            reportOutstanding_ = false;
            decoder_.ExpectCursorReport(false);
        }
        if (key || BreakPending()) break;
        if (resizePending) HandleResize();
        if (!wait && !pollOnce) break;
        pollOnce = false;
        const std::optional<int> escapeWait = decoder_.MsUntilTimeout(NowMs());
        const int timeout = wait ? escapeWait.value_or(-1) : 0;
        if (!ReadInput(timeout)) break;
    }
    if (rawForThisRead) SetRawMode(false);
    if (key && afterChild_) {
        // The key that ends the look at the child's output: what comes next is the
        // program's own screen again, drawn whole over whatever the child left.
        Invalidate();
        afterChild_ = false;
    }
    return key;
}

void HostTerminal::DiscardPendingKeys() {
    typedAhead_.clear();
    decoder_.Clear();
    if (reportOutstanding_) decoder_.ExpectCursorReport(true);
    if (inputIsTty_) tcflush(options_.InputFd, TCIFLUSH);
}

// --- line mode ---

void HostTerminal::LineRendition(const Rendition& rendition) {
    if (!outputIsTty_ || rendition == lineRendition_) return;
    std::string sgr;
    AppendRenditionChange(sgr, lineRendition_, rendition, caps_);
    Append(sgr);
    lineRendition_ = rendition;
}

void HostTerminal::LineGlyph(std::uint8_t byte) {
    if (pendingCarriageReturn_) {
        Append("\r");
        pendingCarriageReturn_ = false;
    }
    // The terminal wraps before the glyph that follows the last column.
    if (lineColumn_ > columns_) {
        lineColumn_ = 1;
        if (lineRow_ < rows_) ++lineRow_;
    }
    std::string glyph;
    AppendGlyph(glyph, byte, caps_);
    Append(glyph);
    ++lineColumn_;
}

void HostTerminal::LineControl(std::uint8_t byte) {
    switch (byte) {
        case 8:
            if (pendingCarriageReturn_) {
                Append("\r");
                pendingCarriageReturn_ = false;
            }
            if (lineColumn_ > columns_) lineColumn_ = columns_;
            if (lineColumn_ > 1) {
                --lineColumn_;
                Append("\b");
            }
            break;
        case 10:
            if (!outputIsTty_) {
                // A file or pipe gets plain lines.
                pendingCarriageReturn_ = false;
                Append("\n");
                break;
            }
            // Line feed only: the column stays, whatever the terminal does with "\n".
            if (lineColumn_ > columns_) lineColumn_ = columns_;
            Append("\n");
            if (lineColumn_ > 1) Append("\x1b[" + std::to_string(lineColumn_) + "G");
            if (lineRow_ < rows_) ++lineRow_;
            break;
        case 13:
            if (outputIsTty_) {
                Append("\r");
            } else {
                if (pendingCarriageReturn_) Append("\r");
                pendingCarriageReturn_ = true;
            }
            lineColumn_ = 1;
            break;
        default:
            break;
    }
}

void HostTerminal::LineWrite(std::string_view cp437, std::uint8_t attribute) {
    LineRendition(RenditionFor(attribute, StartMode(), true));
    for (const char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == 8 || byte == 10 || byte == 13) {
            LineControl(byte);
        } else {
            LineGlyph(byte);
        }
    }
    LineRendition(Rendition{});
    Flush();
}

void HostTerminal::LineMoveCursor(int column, int row) {
    lineColumn_ = std::clamp(column, 1, columns_);
    lineRow_ = std::clamp(row, 1, rows_);
    if (!outputIsTty_) return;
    Append("\x1b[" + std::to_string(lineRow_) + ";" + std::to_string(lineColumn_) + "H");
    Flush();
}

void HostTerminal::LineClearToEndOfLine(std::uint8_t attribute) {
    if (!outputIsTty_) return;
    LineRendition(RenditionFor(attribute, StartMode(), true));
    Append("\x1b[K");
    LineRendition(Rendition{});
    Flush();
}

void HostTerminal::LineClearScreen(std::uint8_t attribute) {
    lineColumn_ = 1;
    lineRow_ = 1;
    if (!outputIsTty_) return;
    LineRendition(RenditionFor(attribute, StartMode(), true));
    Append("\x1b[2J\x1b[H");
    LineRendition(Rendition{});
    Flush();
}

int HostTerminal::LineColumns() {
    if (resizePending && !fullScreen_) HandleResize();
    return columns_;
}

int HostTerminal::LineRows() {
    if (resizePending && !fullScreen_) HandleResize();
    return rows_;
}

int HostTerminal::LineCursorColumn() {
    return fullScreen_ ? childCursorColumn_ : std::min(lineColumn_, columns_);
}

int HostTerminal::LineCursorRow() { return fullScreen_ ? childCursorRow_ : lineRow_; }

// --- full-screen mode ---

bool HostTerminal::EnterFullScreen() {
    if (!inputIsTty_ || !outputIsTty_) return false;
    if (fullScreen_) return true;
    SetRawMode(true);
    Append("\x1b[0m\x1b[?1049h");
    lineRendition_ = Rendition{};
    fullScreen_ = true;
    SetRestoreBytes(FullScreenRestore);
    picture_ = TerminalPicture{};
    haveLastScreen_ = false;
    afterChild_ = false;
    childCursorColumn_ = childCursorRow_ = 1;
    QuerySize();
    tooSmall_ = columns_ < ScreenColumns || rows_ < ScreenRows;
    if (tooSmall_) RepaintLast();
    Flush();
    return true;
}

void HostTerminal::LeaveFullScreen() {
    if (!fullScreen_) return;
    Append(FullScreenRestore);
    Flush();
    SetRawMode(false);
    fullScreen_ = false;
    haveLastScreen_ = false;
    SetRestoreBytes(outputIsTty_ ? LineRestore : std::string_view{});
    // The main screen comes back with the cursor where it was before full-screen mode.
}

void HostTerminal::Invalidate() {
    picture_.CellsKnown = false;
    picture_.ClearFirst = true;
}

void HostTerminal::Present(std::span<const std::uint8_t, ScreenBytes> screen, int videoMode,
                           const CursorState& cursor, bool urgent) {
    ++stats_.Presents;
    if (!fullScreen_ || gone_) return;
    // A copy, so the last screen can be shown again whatever happens to the caller's.
    std::memcpy(lastScreen_.data(), screen.data(), ScreenBytes);
    haveLastScreen_ = true;
    lastMode_ = videoMode;
    lastCursor_ = cursor;
    // Until the screen is cleared after a child, every change is looked at (see below).
    if (!urgent && !afterChild_ && NowMs() - lastRenderMs_ < options_.MinimumWriteIntervalMs) {
        heldBack_ = true;
        return;
    }
    if (resizePending) HandleResize();
    if (tooSmall_) return;
    RenderNow(screen, videoMode, cursor);
}

bool HostTerminal::WouldRenderNow() const {
    return !fullScreen_ || gone_ || afterChild_ || NowMs() - lastRenderMs_ >= options_.MinimumWriteIntervalMs;
}

void HostTerminal::PresentHeldBack(bool now) {
    if (!heldBack_) return;
    if (!fullScreen_ || gone_) {
        heldBack_ = false;
        return;
    }
    if (!now && NowMs() - lastRenderMs_ < options_.MinimumWriteIntervalMs) return;
    if (resizePending) HandleResize();
    if (tooSmall_ || !heldBack_) return;
    RenderNow(lastScreen_, lastMode_, lastCursor_);
}

void HostTerminal::RenderNow(std::span<const std::uint8_t, ScreenBytes> screen, int videoMode,
                             const CursorState& cursor) {
    if (afterChild_) {
        // The real screen holds the child's output where the emulated screen does not
        // know it. Until a key is read, changes are drawn over it; a blank screen (the
        // clear before the next run) clears the terminal too.
        bool blank = true;
        for (std::size_t i = 0; blank && i < ScreenBytes; i += 2) blank = IsBlankCell(screen[i]);
        if (blank) {
            Invalidate();
            afterChild_ = false;
        }
    }
    Append(RenderScreen(picture_, screen, videoMode, cursor, caps_));
    heldBack_ = false;
    ++stats_.Renders;
    lastRenderMs_ = NowMs();
    Flush();
}

void HostTerminal::QuerySize() {
    winsize size{};
    if (outputIsTty_ && ioctl(options_.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        size.ws_row > 0) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
    }
}

void HostTerminal::HandleResize() {
    resizePending = 0;
    QuerySize();
    if (!fullScreen_) return;
    tooSmall_ = columns_ < ScreenColumns || rows_ < ScreenRows;
    Invalidate();
    RepaintLast();
}

void HostTerminal::RepaintLast() {
    if (tooSmall_) {
        Append("\x1b[0m\x1b[?25l\x1b[2J\x1b[H");
        Append(TooSmallNotice);
        picture_ = TerminalPicture{};
        Flush();
        return;
    }
    if (haveLastScreen_) RenderNow(lastScreen_, lastMode_, lastCursor_);
}

void HostTerminal::PrintScreenOnMainScreen() {
    if (!haveLastScreen_) return;
    const ScreenImage& screen = lastScreen_;
    const auto cellAt = [&](int row, int column) {
        return static_cast<std::size_t>(((row - 1) * ScreenColumns + column - 1) * 2);
    };
    // A cell shows nothing when it is a blank on the terminal's own background.
    const auto showsNothing = [&](int row, int column) {
        const std::size_t index = cellAt(row, column);
        const Rendition rendition = RenditionFor(screen[index + 1], lastMode_, true);
        const bool darkBackground = rendition.Background <= 0 && !rendition.Reverse;
        return darkBackground &&
               (IsBlankCell(screen[index]) || (lastMode_ == 7 && InvisibleInMono(screen[index + 1])));
    };
    int lastRow = ScreenRows;
    const auto rowEnd = [&](int row) {
        int end = ScreenColumns;
        while (end > 0 && showsNothing(row, end)) --end;
        return end;
    };
    while (lastRow > 0 && rowEnd(lastRow) == 0) --lastRow;
    for (int row = 1; row <= lastRow; ++row) {
        const int end = rowEnd(row);
        for (int column = 1; column <= end; ++column) {
            const std::size_t index = cellAt(row, column);
            LineRendition(RenditionFor(screen[index + 1], lastMode_, true));
            const bool invisible = lastMode_ == 7 && InvisibleInMono(screen[index + 1]);
            std::string glyph;
            AppendGlyph(glyph, invisible ? ' ' : screen[index], caps_);
            Append(glyph);
        }
        LineRendition(Rendition{});
        Append("\r\n");
    }
}

// --- children ---

void HostTerminal::SuspendForChild() {
    // The child writes over what the terminal shows: that must be the program's screen as
    // it is now, not as it was at the last paced write.
    if (fullScreen_ && haveLastScreen_ && !tooSmall_ && !gone_)
        RenderNow(lastScreen_, lastMode_, lastCursor_);
    Flush();
    if (fullScreen_) {
        Append("\x1b[0m\x1b[?25h\x1b[0 q\x1b[1;25r");
        // The child's output starts where the program's cursor is.
        Append("\x1b[" + std::to_string(std::clamp(lastCursor_.Row, 1, ScreenRows)) + ";" +
               std::to_string(std::clamp(lastCursor_.Column, 1, ScreenColumns)) + "H");
        Flush();
    }
    SetRawMode(false);
    childRunning = 1;
}

void HostTerminal::ResumeAfterChild() {
    childRunning = 0;
    resizePending = 1;  // the size may have changed while the child ran
    const std::optional<CursorReport> report = AskCursorPosition(fullScreen_);
    if (report) {
        if (fullScreen_) {
            childCursorColumn_ = report->Column;
            childCursorRow_ = report->Row;
        } else {
            lineColumn_ = report->Column;
            lineRow_ = report->Row;
        }
    }
    if (fullScreen_) {
        SetRawMode(true);
        // An editor or pager run as the child leaves the alternate screen on its way out;
        // the program's screen must not go onto the user's main screen. Only a terminal
        // that answers says so (switching on a guess would clear the child's output on
        // some terminals); the child's screen is gone then, so everything is drawn anew.
        if (screenAnswer_ && (screenAnswer_->State == 2 || screenAnswer_->State == 4)) {
            Append("\x1b[?1047h");
            Invalidate();
        }
        if (report && childCursorRow_ >= ScreenRows) {
            // The child ended on the last row, so the program's next line scrolls. The
            // emulated screen does not hold the child's output: scrolled there, it would
            // be drawn over that output. Scroll the real screen instead (inside rows 1-25,
            // still the scrolling region) and hand the program the row above.
            Append("\n");
            childCursorRow_ = ScreenRows - 1;
        }
        // Scrolling region back to the whole screen (this homes the cursor).
        Append("\x1b[r");
        picture_.RenditionKnown = false;
        picture_.CursorColumn = picture_.CursorRow = 0;
        picture_.ShownShape = -1;
        afterChild_ = true;
        Flush();
    }
    QuerySize();
    resizePending = 0;
    if (fullScreen_) tooSmall_ = columns_ < ScreenColumns || rows_ < ScreenRows;
}

// --- the rest ---

void HostTerminal::Bell() {
    if (!outputIsTty_) return;
    Append("\a");
    Flush();
}

void HostTerminal::Sleep(int milliseconds) {
    Flush();
    const std::int64_t end = NowMs() + std::max(0, milliseconds);
    while (!BreakPending()) {
        const std::int64_t left = end - NowMs();
        if (left <= 0) break;
        if (resizePending) HandleResize();
        pollfd wake{wakeRead_, POLLIN, 0};
        if (poll(&wake, wakeRead_ >= 0 ? 1 : 0, static_cast<int>(left)) > 0) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
    }
}

void HostTerminal::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (fullScreen_) {
        // Ended without giving the main screen back: the last screen stays in view there.
        Append(FullScreenRestore);
        fullScreen_ = false;
        PrintScreenOnMainScreen();
    } else if (pendingCarriageReturn_) {
        Append("\r");
        pendingCarriageReturn_ = false;
    }
    if (outputIsTty_) Append(LineRestore);
    Flush();
    SetRawMode(false);
    if (inputIsTty_ && termiosChanged) {
        tcsetattr(options_.InputFd, TCSADRAIN, &savedTermios);
        termiosChanged = 0;
    }
    SetRestoreBytes({});
    childRunning = 0;
}

}  // namespace platform
