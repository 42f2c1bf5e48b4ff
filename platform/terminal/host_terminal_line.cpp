// Line mode of the real terminal: output at the terminal's own cursor on the main screen,
// the cursor tracked through wraps and scrolls; plain lines for output that is not a
// terminal.
#include <algorithm>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal_sequences.hpp"
#include "platform/terminal/terminal_signals.hpp"

namespace platform {

using namespace terminal_signals;

void HostTerminal::LineRendition(const Rendition& rendition) {
    if (!outputIsTty_ || rendition == lineRendition_) return;
    std::string sgr;
    AppendRenditionChange(sgr, lineRendition_, rendition, caps_);
    Append(sgr);
    lineRendition_ = rendition;
}

void HostTerminal::LineGlyph(std::uint8_t byte) {
    if (pendingCarriageReturn_) {
        Append(sequences::CarriageReturn);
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
                Append(sequences::CarriageReturn);
                pendingCarriageReturn_ = false;
            }
            if (lineColumn_ > columns_) lineColumn_ = columns_;
            if (lineColumn_ > 1) {
                --lineColumn_;
                Append(sequences::Backspace);
            }
            break;
        case 10:
            if (!outputIsTty_) {
                // A file or pipe gets plain lines.
                pendingCarriageReturn_ = false;
                Append(sequences::LineFeed);
                break;
            }
            // Line feed only: the column stays, whatever the terminal does with "\n".
            if (lineColumn_ > columns_) lineColumn_ = columns_;
            Append(sequences::LineFeed);
            if (lineColumn_ > 1) Append(sequences::CursorToColumn(lineColumn_));
            AdvanceLineRow();
            break;
        case 13:
            if (outputIsTty_) {
                Append(sequences::CarriageReturn);
            } else {
                if (pendingCarriageReturn_) Append(sequences::CarriageReturn);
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
        Append(sequences::CursorTo(lineColumn_, lineRow_));
    } else {
        // Where the start row is on the screen is not known: move by the difference.
        if (lineRow_ < fromRow) Append(sequences::CursorUp(fromRow - lineRow_));
        if (lineRow_ > fromRow) Append(sequences::CursorDown(lineRow_ - fromRow));
        Append(sequences::CarriageReturn);
        if (lineColumn_ > 1) Append(sequences::CursorToColumn(lineColumn_));
    }
    Flush();
}

void HostTerminal::LineClearToEndOfLine(std::uint8_t attribute) {
    if (!outputIsTty_) return;
    LineRendition(RenditionFor(attribute, StartMode(), true));
    Append(sequences::ClearToEndOfLine);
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

}  // namespace platform
