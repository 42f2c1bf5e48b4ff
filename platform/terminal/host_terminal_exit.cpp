// The real terminal's last restoration on every way out, and the last screen left on the
// main screen when the program ends in full-screen mode.
#include <termios.h>

#include <algorithm>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/host_terminal_detail.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

namespace platform {

using namespace terminal_signals;
using host_terminal_detail::IsBlankCell;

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
            const HostCharacter character = lastHost_[CellIndex(column, row)];
            if (character == WideRightHalf && caps_.Utf8 && !invisible) continue;
            std::string glyph;
            if (character != NoHostCharacter && character != WideRightHalf && caps_.Utf8 && !invisible &&
                column + HostCharacterReach(character) - 1 <= ScreenColumns) {
                glyph = HostCharacterText(character);
                // The columns after it do not depend on the terminal's width for it.
                if (!HostCharacterIsPlain(character) &&
                    column + HostCharacterColumns(character) <= ScreenColumns)
                    glyph += sequences::CursorToColumn(column + HostCharacterColumns(character));
            } else {
                AppendGlyph(glyph, invisible ? ' ' : screen[index], caps_);
            }
            Append(glyph);
        }
        LineRendition(Rendition{});
        Append(sequences::NewLine);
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
        Append(sequences::CarriageReturn);
        pendingCarriageReturn_ = false;
    }
    // A terminal the program never wrote to is left exactly as it was.
    if (outputIsTty_ && (stats_.Writes > 0 || !out_.empty())) Append(sequences::LineRestore);
    Flush();
    SetRawMode(false);
    if (inputIsTty_ && TermiosChanged) {
        tcsetattr(options_.InputFd, TCSADRAIN, &SavedTermios);
        TermiosChanged = 0;
    }
    KeepRestoration({});
    ChildRunning = 0;
    HoldInterruptsForChild(false);
}

void HostTerminal::SetUnansweredBreakLine(std::string_view cp437) {
    unansweredBreakLine_.assign(cp437);
    KeepRestoration(fullScreen_ ? sequences::FullScreenRestore
                                : (outputIsTty_ && !shutDown_ ? sequences::LineRestore : std::string_view{}));
}

void HostTerminal::KeepRestoration(std::string_view restore) {
    SetRestoreBytes(restore);
    if (restore.empty() || unansweredBreakLine_.empty()) {
        SetUnansweredBreakBytes(restore);
        return;
    }
    // A sequence the program was writing when it stopped answering is cut off first.
    std::string bytes(sequences::CancelSequence);
    bytes += restore;
    if (fullScreen_) {
        // The main screen is back with the cursor where full-screen mode found it; the
        // exit procedure goes to the start row and writes its line below it.
        if (noAlternateScreen_) {
            bytes += sequences::ClearScreenAndHome;
            bytes += sequences::CursorTo(std::max(entryColumn_, 1), std::max(entryRow_, 1));
        }
        bytes += sequences::CarriageReturn;
        if (rowKnown_ && entryRow_ > startRow_) bytes += sequences::CursorUp(entryRow_ - startRow_);
        if (rowKnown_ && entryRow_ > 0 && entryRow_ < startRow_)
            bytes += sequences::CursorDown(startRow_ - entryRow_);
    }
    bytes += sequences::NewLine;
    bytes += sequences::ClearToEndOfLine;
    for (const char byte : unansweredBreakLine_) AppendGlyph(bytes, static_cast<std::uint8_t>(byte), caps_);
    bytes += sequences::NewLine;
    SetUnansweredBreakBytes(bytes);
}

}  // namespace platform
