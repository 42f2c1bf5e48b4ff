// Handing the real terminal to a child process and taking it back: the child starts in
// the terminal's normal mode with the program's colours in force, and afterwards every
// mode the drawing relies on is put back and the alternate screen taken again, whatever
// the child did.
#include <algorithm>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

namespace platform {

using namespace terminal_signals;

void HostTerminal::SuspendForChild(std::uint8_t attribute) {
    // The child writes over what the terminal shows: that must be the program's screen as
    // it is now, not as it was at the last paced write.
    if (fullScreen_ && haveLastScreen_ && !tooSmall_ && !gone_) RenderNow();
    Flush();
    if (fullScreen_) {
        Append(sequences::ShowCursor);
        Append(sequences::DefaultCursorShape);
        Append(sequences::ChildScrolling);
        // The child's output starts where the program's cursor is, in the program's
        // colours: on a terminal whose own background is light, output in its default
        // colours would show as bands across the executing screen.
        Append(sequences::CursorTo(std::clamp(lastCursor_.Column, 1, ScreenColumns),
                                   std::clamp(lastCursor_.Row, 1, ScreenRows)));
        childRendition_ = RenditionFor(attribute, lastMode_, false);
        std::string sgr(sequences::ResetRendition);
        AppendRenditionChange(sgr, Rendition{}, childRendition_, caps_);
        Append(sgr);
        Flush();
    }
    SetRawMode(false);
    ChildRunning = 1;
    HoldInterruptsForChild(true);
}

void HostTerminal::ResumeAfterChild() {
    ChildRunning = 0;
    // The execute service has taken every Ctrl-C the child had: one from now on is the
    // program's.
    HoldInterruptsForChild(false);
    ResizePending = 1;  // the size may have changed while the child ran
    if (!fullScreen_) {
        if (const std::optional<CursorReport> report = AskCursorPosition()) {
            lineColumn_ = report->Column;
            lineRow_ = report->Row;
            rowKnown_ = true;
        }
        QuerySize();
        ResizePending = 0;
        return;
    }
    SetRawMode(true);
    // An editor or pager run as the child leaves the alternate screen on its way out; the
    // program's screen must not go onto the user's main screen. Terminals that know mode
    // requests say whether the alternate screen is still in use; it is taken again unless
    // they say so (where still in use, taking it again is a no-op in tmux and GNU screen,
    // which do not answer; some terminals that answer would clear it). A screen taken
    // again after the child left it is blank: all of it is drawn anew. The position read
    // on the main screen is where the cursor stays on the alternate one.
    std::string before(sequences::ChildModeReset);
    before += sequences::AskAlternateScreen;
    const std::optional<CursorReport> report = AskCursorPosition(before);
    if (report) {
        childCursorColumn_ = report->Column;
        childCursorRow_ = report->Row;
    }
    const bool stillInUse = screenAnswer_ && (screenAnswer_->State == 1 || screenAnswer_->State == 3);
    if (!stillInUse) Append(sequences::EnterAlternateScreen);
    if (screenAnswer_ && !stillInUse) Invalidate();
    if (report && childCursorRow_ >= ScreenRows) {
        // The child ended on the last row, so the program's next line scrolls. The
        // emulated screen does not hold the child's output: scrolled there, it would be
        // drawn over that output. Scroll the real screen instead (inside rows 1-25, still
        // the scrolling region), the new row in the program's colours, and hand the
        // program the row above.
        std::string sgr;
        AppendRenditionChange(sgr, Rendition{}, childRendition_, caps_);
        Append(sgr);
        Append(sequences::LineFeed);
        childCursorRow_ = ScreenRows - 1;
    }
    // Below the child's last row the terminal shows no output of the child but maybe
    // rows in other colours than the program's (rows the child scrolled in, a screen
    // cleared in the terminal's own colours): they are drawn whole next time.
    if (report) picture_.MarkRowsStale(childCursorRow_ + 1);
    Append(sequences::ChildPositionReset);
    picture_.ForgetCursor();
    afterChild_ = true;
    Flush();
    QuerySize();
    ResizePending = 0;
    tooSmall_ = columns_ < ScreenColumns || rows_ < ScreenRows;
}

}  // namespace platform
