// Input of the real terminal: reads woken by the signal handlers' pipe, keys through the
// decoder, cursor position reports with the keys typed meanwhile kept for later.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/host_terminal_detail.hpp"
#include "platform/terminal/terminal_sequences.hpp"

namespace platform {

using host_terminal_detail::NowMs;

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
    // A terminal that still echoes would show the answer on the user's screen.
    if (!rawMode_) return std::nullopt;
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

}  // namespace platform
