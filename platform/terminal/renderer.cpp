// Rendering of the emulated screen as terminal output, sending only what changed.
#include "platform/terminal/renderer.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/terminal/terminal_sequences.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"

namespace platform {

namespace {

// PC colour order (blue is 1, red is 4) to the ANSI order (red is 1, blue is 4).
constexpr std::array<int, 8> AnsiIndex = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour adapter's palette (brown is a dark yellow with half the green).
constexpr std::array<std::uint32_t, 16> CgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void AppendColour(std::vector<std::string>& codes, int colour, bool foreground,
                  const RenderCapabilities& caps) {
    if (colour < 0) {
        codes.emplace_back(foreground ? "39" : "49");
        return;
    }
    if (caps.TrueColor) {
        const std::uint32_t rgb = CgaPalette[static_cast<std::size_t>(colour)];
        codes.push_back(std::string(foreground ? "38;2;" : "48;2;") + std::to_string(rgb >> 16) + ";" +
                        std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF));
        return;
    }
    const int ansi = AnsiIndex[static_cast<std::size_t>(colour & 7)];
    const int base = foreground ? (colour >= 8 ? 90 : 30) : 40;
    codes.push_back(std::to_string(base + ansi));
}

// The SGR parameters that set every non-default part of a rendition, after a reset.
std::vector<std::string> CodesFromReset(const Rendition& to, const RenderCapabilities& caps) {
    std::vector<std::string> codes{"0"};
    if (to.Bold) codes.emplace_back("1");
    if (to.Underline) codes.emplace_back("4");
    if (to.Blink) codes.emplace_back("5");
    if (to.Reverse) codes.emplace_back("7");
    if (to.Foreground >= 0) AppendColour(codes, to.Foreground, true, caps);
    if (to.Background >= 0) AppendColour(codes, to.Background, false, caps);
    return codes;
}

// The SGR parameters that change only what differs.
std::vector<std::string> CodesFromDelta(const Rendition& from, const Rendition& to,
                                        const RenderCapabilities& caps) {
    std::vector<std::string> codes;
    if (from.Bold != to.Bold) codes.emplace_back(to.Bold ? "1" : "22");
    if (from.Underline != to.Underline) codes.emplace_back(to.Underline ? "4" : "24");
    if (from.Blink != to.Blink) codes.emplace_back(to.Blink ? "5" : "25");
    if (from.Reverse != to.Reverse) codes.emplace_back(to.Reverse ? "7" : "27");
    if (from.Foreground != to.Foreground) AppendColour(codes, to.Foreground, true, caps);
    if (from.Background != to.Background) AppendColour(codes, to.Background, false, caps);
    return codes;
}

std::size_t JoinedLength(const std::vector<std::string>& codes) {
    std::size_t length = codes.empty() ? 0 : codes.size() - 1;
    for (const auto& code : codes) length += code.size();
    return length;
}

void AppendSgr(std::string& out, const std::vector<std::string>& codes) {
    out += sequences::Csi;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) out += ';';
        out += codes[i];
    }
    out += sequences::SelectGraphicRendition;
}

std::size_t DigitCount(int value) { return value >= 10 ? 2 : 1; }

std::size_t GlyphLength(std::uint8_t cp437, const RenderCapabilities& caps) {
    if (!caps.Utf8) return 1;
    const char32_t c = Cp437ToUnicode(cp437);
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// Cell bytes of screen (column and row 1-based).
std::uint8_t CharOf(std::span<const std::uint8_t, ScreenBytes> screen, int column, int row) {
    return screen[CellOffset(column, row)];
}
std::uint8_t AttrOf(std::span<const std::uint8_t, ScreenBytes> screen, int column, int row) {
    return screen[CellOffset(column, row) + 1];
}

bool IsWide(HostCharacter character) {
    return character != NoHostCharacter && character != WideRightHalf && HostCharacterColumns(character) == 2;
}

class Painter {
public:
    Painter(TerminalPicture& picture, std::span<const std::uint8_t, ScreenBytes> screen,
            std::span<const HostCharacter, ScreenCells> host, int mode, const RenderCapabilities& caps)
        : picture_(picture), screen_(screen), host_(host), mode_(mode), caps_(caps) {}

    // Sends one cell; the columns it took (2 for a wide character with its right half).
    // reach: the columns after it a terminal may have covered, to be sent again.
    int Cell(int column, int row, int& reach) {
        reach = 1;
        const std::uint8_t attribute = AttrOf(screen_, column, row);
        const Rendition rendition = RenditionFor(attribute, mode_, false);
        MoveTo(column, row);
        if (!picture_.RenditionKnown) {
            AppendSgr(out_, CodesFromReset(rendition, caps_));
        } else {
            AppendRenditionChange(out_, picture_.Current, rendition, caps_);
        }
        picture_.Current = rendition;
        picture_.RenditionKnown = true;
        const bool invisible = mode_ == 7 && InvisibleInMono(attribute);
        const HostCharacter character = host_[CellIndex(column, row)];
        if (caps_.Utf8 && !invisible && character != NoHostCharacter && character != WideRightHalf) {
            const HostCharacterFacts facts = FactsOf(character);
            const bool plain = facts.Plain;
            const int columns = facts.Columns;
            const bool pair = columns == 1 ||
                              (column < ScreenColumns && host_[CellIndex(column + 1, row)] == WideRightHalf);
            // A terminal that gave it more columns than the row has left would wrap.
            if (pair && column + facts.Reach - 1 <= ScreenColumns) {
                // A terminal that takes a two-column character for one column leaves the
                // cell of its right half as it was: that cell is blanked first unless it
                // is blank in this rendition already.
                if (columns == 2 && !plain && !BlankOnTerminal(column + 1, row, attribute)) {
                    AppendGlyph(out_, ' ', caps_);
                    AppendGlyph(out_, ' ', caps_);
                    sequences::AppendCursorToColumn(out_, column);
                }
                out_ += facts.Text;
                reach = facts.Reach;
                // Where a terminal's cursor goes after it is its own idea: the next cell
                // is placed anew.
                const bool lastColumn = column + columns > ScreenColumns;
                picture_.CursorColumn = lastColumn ? 0 : plain ? column + 1 : ColumnNotKnown;
                picture_.CursorRow = lastColumn ? 0 : row;
                return columns;
            }
        }
        AppendGlyph(out_, invisible ? ' ' : CharOf(screen_, column, row), caps_);
        // After the last column the terminal waits to wrap: its position is then unclear.
        picture_.CursorColumn = column < ScreenColumns ? column + 1 : 0;
        picture_.CursorRow = column < ScreenColumns ? row : 0;
        return 1;
    }

    void PlaceCursor(int column, int row) {
        if (picture_.CursorColumn == column && picture_.CursorRow == row) return;
        sequences::AppendCursorTo(out_, column, row);
        picture_.CursorColumn = column;
        picture_.CursorRow = row;
    }

    std::string& Out() { return out_; }

    // The terminal was cleared at the start of this render: every cell not yet sent is blank.
    void SetCleared() { cleared_ = true; }
    // Whether the picture holds what the terminal shows on the row about to be sent.
    void SetRowKnown(bool known) { rowKnown_ = known; }

private:
    // True when the terminal shows a blank in the cell, in the rendition of attribute
    // (cells to the right of the one being sent still show what the picture holds).
    [[nodiscard]] bool BlankOnTerminal(int column, int row, std::uint8_t attribute) const {
        if (cleared_) return true;
        const std::size_t index = CellOffset(column, row);
        return rowKnown_ && picture_.CellsKnown && picture_.VideoMode == mode_ &&
               picture_.Cells[index] == ' ' && picture_.Cells[index + 1] == attribute &&
               picture_.Host[CellIndex(column, row)] == NoHostCharacter;
    }

    // Moves the terminal's cursor to the cell by the cheapest of: nothing, rewriting the
    // few unchanged cells in between, a move forward, an absolute position.
    void MoveTo(int column, int row) {
        const int fromColumn = picture_.CursorColumn;
        if (picture_.CursorRow == row && fromColumn == column) return;
        // The lengths of sequences::AppendCursorTo and sequences::AppendCursorForward.
        const std::size_t absoluteCost = 4 + DigitCount(row) + DigitCount(column);
        if (picture_.CursorRow == row && fromColumn > 0 && fromColumn < column) {
            const int gap = column - fromColumn;
            const std::size_t forwardCost = gap == 1 ? 3 : 3 + DigitCount(gap);
            std::size_t rewriteCost = 0;
            bool canRewrite = picture_.RenditionKnown && gap <= 8;
            for (int c = fromColumn; canRewrite && c < column; ++c) {
                const std::uint8_t attribute = AttrOf(screen_, c, row);
                canRewrite = RenditionFor(attribute, mode_, false) == picture_.Current &&
                             !(mode_ == 7 && InvisibleInMono(attribute)) &&
                             host_[CellIndex(c, row)] == NoHostCharacter;
                rewriteCost += GlyphLength(CharOf(screen_, c, row), caps_);
            }
            if (canRewrite && rewriteCost <= std::min(forwardCost, absoluteCost)) {
                for (int c = fromColumn; c < column; ++c) AppendGlyph(out_, CharOf(screen_, c, row), caps_);
            } else if (forwardCost < absoluteCost) {
                sequences::AppendCursorForward(out_, gap);
            } else {
                sequences::AppendCursorTo(out_, column, row);
            }
        } else if (picture_.CursorRow == row && fromColumn == ColumnNotKnown) {
            sequences::AppendCursorToColumn(out_, column);
        } else {
            sequences::AppendCursorTo(out_, column, row);
        }
        picture_.CursorColumn = column;
        picture_.CursorRow = row;
    }

    TerminalPicture& picture_;
    std::span<const std::uint8_t, ScreenBytes> screen_;
    std::span<const HostCharacter, ScreenCells> host_;
    int mode_;
    const RenderCapabilities& caps_;
    std::string out_;
    bool cleared_ = false;
    bool rowKnown_ = true;
};

}  // namespace

bool InvisibleInMono(std::uint8_t attribute) { return (attribute & 0x77) == 0; }

Rendition RenditionFor(std::uint8_t attribute, int videoMode, bool lineMode) {
    Rendition rendition;
    rendition.Blink = (attribute & 0x80) != 0;
    if (videoMode == 7) {
        const int foreground = attribute & 0x07;
        const int background = (attribute >> 4) & 0x07;
        rendition.Bold = (attribute & 0x08) != 0;
        rendition.Reverse = background == 7 && foreground == 0;
        rendition.Underline = foreground == 1 && !rendition.Reverse;
        return rendition;
    }
    if (lineMode && attribute == 0x07) return rendition;  // the terminal's own colours
    rendition.Foreground = attribute & 0x0F;
    rendition.Background = (attribute >> 4) & 0x07;
    return rendition;
}

void AppendRenditionChange(std::string& out, const Rendition& from, const Rendition& to,
                           const RenderCapabilities& caps) {
    if (from == to) return;
    const std::vector<std::string> delta = CodesFromDelta(from, to, caps);
    const std::vector<std::string> reset = CodesFromReset(to, caps);
    AppendSgr(out, JoinedLength(reset) < JoinedLength(delta) ? reset : delta);
}

void AppendGlyph(std::string& out, std::uint8_t cp437, const RenderCapabilities& caps) {
    if (caps.Utf8) {
        AppendUtf8(out, Cp437ToUnicode(cp437));
    } else {
        out += Cp437ToAscii(cp437);
    }
}

int CursorLook(std::uint16_t shape) {
    const int start = (shape >> 8) & 0xFF;
    const int end = shape & 0xFF;
    if ((start & 0x20) != 0) return 0;
    // Four or more scan lines tall reads as a block; the DOS underline is two.
    return (end & 0x1F) - (start & 0x1F) >= 3 ? 1 : 2;
}

void TerminalPicture::ForgetPicture() {
    CellsKnown = false;
    ClearFirst = true;
}

void TerminalPicture::ForgetCursor() {
    RenditionKnown = false;
    CursorColumn = CursorRow = 0;
    ShownShape = -1;
}

void TerminalPicture::MarkRowsStale(int firstRow) {
    for (int row = std::max(firstRow, 1); row <= ScreenRows; ++row)
        RowStale[static_cast<std::size_t>(row - 1)] = true;
}

namespace {

// Marks the cells of a row to send: those that changed, and with them the other half of
// every wide character they belong to, before or after (a terminal blanks both halves of
// a wide character when one is written over).
void MarkChangedCells(const TerminalPicture& picture, std::span<const std::uint8_t, ScreenBytes> screen,
                      std::span<const HostCharacter, ScreenCells> host, int row, bool all,
                      std::array<bool, ScreenColumns + 2>& send) {
    bool anyHost = false;
    for (int column = 1; column <= ScreenColumns; ++column) {
        const std::size_t index = CellOffset(column, row);
        const std::size_t cell = CellIndex(column, row);
        send[static_cast<std::size_t>(column)] = all || picture.Cells[index] != screen[index] ||
                                                 picture.Cells[index + 1] != screen[index + 1] ||
                                                 picture.Host[cell] != host[cell];
        anyHost = anyHost || picture.Host[cell] != NoHostCharacter || host[cell] != NoHostCharacter;
    }
    if (!anyHost) return;
    const auto joinsNext = [&](int column) {
        const std::size_t cell = CellIndex(column, row);
        return column < ScreenColumns && (IsWide(picture.Host[cell]) || IsWide(host[cell]));
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int column = 1; column < ScreenColumns; ++column) {
            auto& left = send[static_cast<std::size_t>(column)];
            auto& right = send[static_cast<std::size_t>(column + 1)];
            if (joinsNext(column) && left != right) {
                left = right = true;
                changed = true;
            }
        }
    }
}

}  // namespace

std::string RenderScreen(TerminalPicture& picture, std::span<const std::uint8_t, ScreenBytes> screen,
                         int videoMode, const CursorState& cursor, const RenderCapabilities& caps) {
    return RenderScreen(picture, screen, NoHostCharacters(), videoMode, cursor, caps);
}

std::string RenderScreen(TerminalPicture& picture, std::span<const std::uint8_t, ScreenBytes> screen,
                         std::span<const HostCharacter, ScreenCells> host, int videoMode,
                         const CursorState& cursor, const RenderCapabilities& caps) {
    Painter painter(picture, screen, host, videoMode, caps);
    std::string& out = painter.Out();
    const int look = CursorLook(cursor.Shape);
    if (look == 0 && picture.ShownShape != 0) out += sequences::HideCursor;

    const bool full = !picture.CellsKnown || picture.VideoMode != videoMode;
    if (full && picture.ClearFirst) {
        out += sequences::ResetAndClearScreen;
        painter.SetCleared();
        picture.Current = Rendition{};
        picture.RenditionKnown = true;
        picture.ClearFirst = false;
    }
    std::array<bool, ScreenColumns + 2> send{};
    for (int row = 1; row <= ScreenRows; ++row) {
        const bool stale = picture.RowStale[static_cast<std::size_t>(row - 1)];
        picture.RowStale[static_cast<std::size_t>(row - 1)] = false;
        MarkChangedCells(picture, screen, host, row, full || stale, send);
        painter.SetRowKnown(!stale);
        for (int column = 1; column <= ScreenColumns;) {
            if (!send[static_cast<std::size_t>(column)]) {
                ++column;
                continue;
            }
            int reach = 1;
            const int columns = painter.Cell(column, row, reach);
            for (int covered = column + columns; covered < column + reach && covered <= ScreenColumns;
                 ++covered)
                send[static_cast<std::size_t>(covered)] = true;
            column += columns;
        }
    }
    std::copy(screen.begin(), screen.end(), picture.Cells.begin());
    std::copy(host.begin(), host.end(), picture.Host.begin());
    picture.CellsKnown = true;
    picture.VideoMode = videoMode;

    if (look != 0) {
        painter.PlaceCursor(std::clamp(cursor.Column, 1, ScreenColumns),
                            std::clamp(cursor.Row, 1, ScreenRows));
        if (picture.ShownShape != look) {
            if (picture.ShownShape <= 0) out += sequences::ShowCursor;
            out += look == 1 ? sequences::BlinkingBlockCursor : sequences::BlinkingUnderlineCursor;
        }
    }
    picture.ShownShape = look;
    return std::move(out);
}

}  // namespace platform
