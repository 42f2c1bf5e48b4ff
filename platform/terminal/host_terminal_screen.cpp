// Full-screen mode of the real terminal: the alternate screen taken and given back, the
// emulated screen rendered with pacing, what pacing held back sent on request, and the
// notice while the terminal is too small.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/host_terminal_detail.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

namespace platform {

using namespace terminal_signals;
using host_terminal_detail::IsBlankCell;
using host_terminal_detail::NowMs;

std::string HostTerminal::FullScreenRefusal() {
    if (!inputIsTty_ || !outputIsTty_) return std::string(FullScreenNeedsTerminal);
    return options_.TermRefusal;
}

bool HostTerminal::EnterFullScreen() {
    if (!FullScreenRefusal().empty()) return false;
    if (fullScreen_) return true;
    // A stop since the start gave the terminal back: taken raw again (and the cursor,
    // which the shell moved, asked anew) before the probe below is sent.
    ServiceSignals();
    SetRawMode(true);
    entryColumn_ = rowKnown_ ? std::min(lineColumn_, columns_) : 0;
    entryRow_ = rowKnown_ ? lineRow_ : 0;
    noAlternateScreen_ = false;
    if (entryRow_ > 0) {
        // A terminal without an alternate screen (GNU screen with altscreen off, the Linux
        // console) ignores the switch: the cursor, moved on the alternate screen, is then
        // not back where it was after switching back. Checked before anything is drawn.
        std::string probe(sequences::EnterAlternateScreen);
        probe += entryRow_ == 1 && entryColumn_ == 1 ? sequences::CursorTo(ScreenColumns, ScreenRows)
                                                     : std::string(sequences::CursorHome);
        probe += sequences::LeaveAlternateScreen;
        if (const std::optional<CursorReport> report = AskCursorPosition(probe)) {
            noAlternateScreen_ = report->Row != entryRow_ || report->Column != entryColumn_;
            if (noAlternateScreen_) Append(sequences::CursorTo(entryColumn_, entryRow_));
        }
    }
    Append(sequences::ResetRendition);
    Append(sequences::EnterAlternateScreen);
    lineRendition_ = Rendition{};
    fullScreen_ = true;
    KeepRestoration(sequences::FullScreenRestore);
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
        Append(sequences::CursorTo(entryColumn_, entryRow_));
    }
    Flush();
    SetRawMode(false);
    fullScreen_ = false;
    haveLastScreen_ = false;
    KeepRestoration(outputIsTty_ ? sequences::LineRestore : std::string_view{});
    // The main screen comes back with the cursor where it was before full-screen mode.
}

void HostTerminal::Invalidate() { picture_.ForgetPicture(); }

void HostTerminal::Present(std::span<const std::uint8_t, ScreenBytes> screen,
                           std::span<const HostCharacter, ScreenCells> host, int videoMode,
                           const CursorState& cursor, bool urgent) {
    ++stats_.Presents;
    if (!fullScreen_ || gone_) return;
    // A copy, so the last screen can be shown again whatever happens to the caller's.
    std::memcpy(lastScreen_.data(), screen.data(), ScreenBytes);
    std::copy(host.begin(), host.end(), lastHost_.begin());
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
    RenderNow();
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
    ServiceSignals();
    if (tooSmall_ || !heldBack_) return;
    RenderNow();
}

void HostTerminal::RenderNow() {
    const ScreenImage& screen = lastScreen_;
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
    Append(RenderScreen(picture_, screen, lastHost_, lastMode_, lastCursor_, caps_));
    heldBack_ = false;
    ++stats_.Renders;
    lastRenderMs_ = NowMs();
    Flush();
}

void HostTerminal::RepaintLast() {
    if (tooSmall_) {
        Append(sequences::ClearForNotice);
        Append(TooSmallNotice);
        picture_ = TerminalPicture{};
        Flush();
        return;
    }
    if (haveLastScreen_) RenderNow();
}

}  // namespace platform
