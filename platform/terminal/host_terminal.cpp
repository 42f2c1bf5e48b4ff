// The real terminal: termios, the alternate screen, keys, paced rendering, signals.
#include "platform/terminal/host_terminal.hpp"

#include "platform/terminal/output_pacing.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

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

using namespace terminal_signals;
namespace sequences = platform::sequences;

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

void PresentIfDue() {
    if (pacedTerminal != nullptr) pacedTerminal->PresentHeldBack(false);
}

void PresentBeforeBlocking() {
    if (pacedTerminal != nullptr) pacedTerminal->PresentHeldBack(true);
}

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
    if (inputIsTty_ && tcgetattr(options_.InputFd, &SavedTermios) != 0) inputIsTty_ = false;
    TermiosChanged = 0;
    WakeFd = wakeWrite_;
    OutputFd = outputIsTty_ ? options_.OutputFd : -1;
    InputFd = inputIsTty_ ? options_.InputFd : -1;
    SetRestoreBytes(outputIsTty_ ? sequences::LineRestore : std::string_view{});
    if (options_.InstallSignalHandlers) InstallHandlers();
    QuerySize();
    if (inputIsTty_ && outputIsTty_) {
        if (const std::optional<CursorReport> report = AskCursorPosition()) {
            startRow_ = std::max(1, report->Row);
            lineColumn_ = std::max(1, report->Column);
            rowKnown_ = true;
        }
    }
    lineRow_ = startRow_;
    pacedTerminal = this;
}

HostTerminal::~HostTerminal() {
    if (pacedTerminal == this) pacedTerminal = nullptr;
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

std::optional<CursorReport> HostTerminal::AskCursorPosition(std::string_view before) {
    screenAnswer_.reset();
    if (!inputIsTty_ || !outputIsTty_ || gone_) return std::nullopt;
    const bool wasRaw = rawMode_;
    SetRawMode(true);
    Flush();
    decoder_.TakeModeReport();  // an old answer says nothing about now
    WriteAll(std::string(before) + std::string(sequences::AskCursorPosition));
    reportOutstanding_ = true;
    decoder_.ExpectCursorReport(true);
    std::optional<CursorReport> report;
    const std::int64_t deadline = NowMs() + options_.CursorReportTimeoutMs;
    while (!gone_) {
        while (std::optional<PcKey> key = decoder_.Next(NowMs())) typedAhead_.push_back(*key);
        if (decoder_.TakeBreak()) RequestBreak();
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
        if (decoder_.TakeBreak()) RequestBreak();
        if (reportOutstanding_ && decoder_.TakeCursorReport()) {
            reportOutstanding_ = false;
            decoder_.ExpectCursorReport(false);
        }
        if (key || BreakPending()) break;
        ServiceSignals();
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
        AdvanceLineRow();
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
            AdvanceLineRow();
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

void HostTerminal::AdvanceLineRow() {
    // At the bottom a line feed scrolls; a row counted from the start row has no bottom
    // to stop at, and relative moves stay right when the text moves up with the scroll.
    if (lineRow_ < rows_ || !rowKnown_) ++lineRow_;
}

void HostTerminal::LineMoveCursor(int column, int row) {
    const int fromRow = lineRow_;
    lineColumn_ = std::clamp(column, 1, columns_);
    lineRow_ = std::clamp(row, 1, rows_);
    if (!outputIsTty_) return;
    if (rowKnown_) {
        Append("\x1b[" + std::to_string(lineRow_) + ";" + std::to_string(lineColumn_) + "H");
    } else {
        // Where the start row is on the screen is not known: move by the difference.
        if (lineRow_ < fromRow) Append("\x1b[" + std::to_string(fromRow - lineRow_) + "A");
        if (lineRow_ > fromRow) Append("\x1b[" + std::to_string(lineRow_ - fromRow) + "B");
        Append("\r");
        if (lineColumn_ > 1) Append("\x1b[" + std::to_string(lineColumn_) + "G");
    }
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
    rowKnown_ = true;
    LineRendition(RenditionFor(attribute, StartMode(), true));
    Append(sequences::ClearScreenAndHome);
    LineRendition(Rendition{});
    Flush();
}

int HostTerminal::LineColumns() {
    if (ResizePending && !fullScreen_) HandleResize();
    return columns_;
}

int HostTerminal::LineRows() {
    if (ResizePending && !fullScreen_) HandleResize();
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
    entryColumn_ = rowKnown_ ? std::min(lineColumn_, columns_) : 0;
    entryRow_ = rowKnown_ ? lineRow_ : 0;
    noAlternateScreen_ = false;
    if (entryRow_ > 0) {
        // A terminal without an alternate screen (GNU screen with altscreen off, the Linux
        // console) ignores the switch: the cursor, moved on the alternate screen, is then
        // not back where it was after switching back. Checked before anything is drawn.
        std::string probe(sequences::EnterAlternateScreen);
        probe += entryRow_ == 1 && entryColumn_ == 1 ? "\x1b[25;80H" : "\x1b[H";
        probe += sequences::LeaveAlternateScreen;
        if (const std::optional<CursorReport> report = AskCursorPosition(probe)) {
            noAlternateScreen_ = report->Row != entryRow_ || report->Column != entryColumn_;
            if (noAlternateScreen_)
                Append("\x1b[" + std::to_string(entryRow_) + ";" + std::to_string(entryColumn_) + "H");
        }
    }
    Append(sequences::ResetRendition);
    Append(sequences::EnterAlternateScreen);
    lineRendition_ = Rendition{};
    fullScreen_ = true;
    SetRestoreBytes(sequences::FullScreenRestore);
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
    Append(sequences::FullScreenRestore);
    if (noAlternateScreen_) {
        // The program's screen is still in view: it goes before the closing line.
        Append(sequences::ClearScreenAndHome);
        Append("\x1b[" + std::to_string(entryRow_) + ";" + std::to_string(entryColumn_) + "H");
    }
    Flush();
    SetRawMode(false);
    fullScreen_ = false;
    haveLastScreen_ = false;
    SetRestoreBytes(outputIsTty_ ? sequences::LineRestore : std::string_view{});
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
    ServiceSignals();
    if (tooSmall_) return;
    RenderNow(screen, videoMode, cursor);
}

void HostTerminal::PresentHeldBack(bool now) {
    if (!heldBack_) return;
    if (!fullScreen_ || gone_) {
        heldBack_ = false;
        return;
    }
    if (!now && NowMs() - lastRenderMs_ < options_.MinimumWriteIntervalMs) return;
    ServiceSignals();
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
           tcgetpgrp(options_.InputFd) != getpgrp()) {
        raise(SIGTTOU);
        ContinuePending = 0;
    }
    if (rawMode_) {
        // The shell put its own settings in force meanwhile.
        rawMode_ = false;
        SetRawMode(true);
    }
    if (!fullScreen_) return;
    Append(sequences::EnterAlternateScreen);
    Append(sequences::ChildModeReset);
    Append(sequences::ChildPositionReset);
    picture_.RenditionKnown = false;
    picture_.CursorColumn = picture_.CursorRow = 0;
    picture_.ShownShape = -1;
    Flush();
    ResizePending = 1;  // HandleResize repaints the whole screen, at whatever size it has now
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
        ServiceSignals();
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
        Append(sequences::FullScreenRestore);
        fullScreen_ = false;
        PrintScreenOnMainScreen();
    } else if (pendingCarriageReturn_) {
        Append("\r");
        pendingCarriageReturn_ = false;
    }
    if (outputIsTty_) Append(sequences::LineRestore);
    Flush();
    SetRawMode(false);
    if (inputIsTty_ && TermiosChanged) {
        tcsetattr(options_.InputFd, TCSADRAIN, &SavedTermios);
        TermiosChanged = 0;
    }
    SetRestoreBytes({});
    ChildRunning = 0;
}

}  // namespace platform
