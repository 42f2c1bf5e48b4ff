// The headless terminal: scripted keys, recorded line output, the presented screen.
#include "platform/terminal/headless_terminal.hpp"

#include <algorithm>
#include <utility>

namespace platform {

namespace {
// Matched in ReadKey only together with scan code 0; character 3 with any other scan code is
// delivered as an ordinary key.
constexpr std::uint8_t BreakKey = 3;
}

HeadlessTerminal::HeadlessTerminal(HeadlessSettings settings) : settings_(std::move(settings)) {
    // At least one column and one row: the clamps below need an upper bound no lower than 1, and
    // line writing indexes a row that must exist.
    settings_.Columns = std::max(1, settings_.Columns);
    settings_.Rows = std::max(1, settings_.Rows);
    keys_.assign(settings_.Keys.begin(), settings_.Keys.end());
    mainScreen_.assign(static_cast<std::size_t>(settings_.Rows),
                       std::string(static_cast<std::size_t>(settings_.Columns), ' '));
    lineRow_ = std::clamp(settings_.StartRow, 1, settings_.Rows);
}

void HeadlessTerminal::PushKeys(const std::vector<PcKey>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

// Moves down without touching the column. On the last row the top line is dropped and a blank one
// added, so mainScreen_ keeps exactly Rows entries and lineRow_ stays a valid index.
void HeadlessTerminal::LineFeed() {
    if (lineRow_ < settings_.Rows) {
        ++lineRow_;
        return;
    }
    mainScreen_.erase(mainScreen_.begin());
    mainScreen_.emplace_back(static_cast<std::size_t>(settings_.Columns), ' ');
}

void HeadlessTerminal::LineWrite(std::string_view cp437, std::uint8_t /*attribute*/) {
    // Recorded raw, control bytes included, while the loop below interprets the same bytes for the
    // main screen.
    lineOutput_.append(cp437);
    for (const char c : cp437) {
        switch (static_cast<std::uint8_t>(c)) {
            case 8:
                if (lineColumn_ > 1) --lineColumn_;
                break;
            case 10:
                LineFeed();
                break;
            case 13:
                lineColumn_ = 1;
                break;
            default:
                // The wrap is put off until a glyph needs it: with 80 columns, the 80th glyph
                // leaves lineColumn_ at 81, and the 81st goes to column 1 of the next row. A CR in
                // between returns to column 1 of the same row, so a full line followed by CR LF
                // leaves no blank row.
                if (lineColumn_ > settings_.Columns) {
                    lineColumn_ = 1;
                    LineFeed();
                }
                mainScreen_[static_cast<std::size_t>(lineRow_ - 1)]
                           [static_cast<std::size_t>(lineColumn_ - 1)] = c;
                ++lineColumn_;  // may rest one past the edge until the next glyph, as terminals do
        }
    }
}

void HeadlessTerminal::LineMoveCursor(int column, int row) {
    lineColumn_ = std::clamp(column, 1, settings_.Columns);
    lineRow_ = std::clamp(row, 1, settings_.Rows);
}

void HeadlessTerminal::LineClearToEndOfLine(std::uint8_t /*attribute*/) {
    // Resting past the edge, the cursor has nothing to its right, and the last glyph stays.
    if (lineColumn_ > settings_.Columns) return;
    auto& row = mainScreen_[static_cast<std::size_t>(lineRow_ - 1)];
    std::fill(row.begin() + (lineColumn_ - 1), row.end(), ' ');
}

void HeadlessTerminal::LineClearScreen(std::uint8_t /*attribute*/) {
    for (auto& row : mainScreen_) std::fill(row.begin(), row.end(), ' ');
    lineColumn_ = 1;
    lineRow_ = 1;
}

bool HeadlessTerminal::EnterFullScreen() {
    if (!settings_.Interactive) return false;
    entered_ = true;
    inFullScreen_ = true;
    return true;
}

void HeadlessTerminal::LeaveFullScreen() {
    // Set only when full-screen mode was really on. Shutdown clears inFullScreen_ without setting
    // left_, so the two ways out can be told apart.
    if (inFullScreen_) left_ = true;
    inFullScreen_ = false;
}

void HeadlessTerminal::Present(std::span<const std::uint8_t, ScreenBytes> screen,
                               std::span<const HostCharacter, ScreenCells> host, int videoMode,
                               const CursorState& cursor, bool urgent) {
    std::copy(screen.begin(), screen.end(), presented_.begin());
    std::copy(host.begin(), host.end(), presentedHost_.begin());
    // Relies on presented_ having been filled above; later urgent calls only raise the count.
    if (urgent && urgentPresents_++ == 0) firstUrgent_ = presented_;
    presentedMode_ = videoMode;
    presentedCursor_ = cursor;
    // The count is at least 1 when compared, so a setting of 0 does not match; with 3, the third
    // call requests the break.
    if (++presents_ == settings_.BreakAfterPresents) RequestBreak();
}

std::optional<PcKey> HeadlessTerminal::ReadKey(bool wait) {
    // Polling an exhausted script returns before the capture, so idle polls add no screens.
    if (keys_.empty() && !wait) return std::nullopt;
    const auto memory = ScreenMemoryAt(0xB800);
    // Captured before the key is taken, thus showing what the key answers. Both lists grow
    // together, so one index fits both, and the looks that end in a break are recorded too.
    ScreenImage& shot = screensAtKeys_.emplace_back();
    std::copy(memory.begin(), memory.end(), shot.begin());
    const auto host = HostCharactersOnScreen();
    std::copy(host.begin(), host.end(), hostAtKeys_.emplace_back().begin());
    if (keys_.empty()) {
        RequestBreak();  // the script is over: the program ends as after Ctrl-Break
        return std::nullopt;
    }
    const PcKey key = keys_.front();
    keys_.pop_front();
    if (key.Char == BreakKey && key.Scan == 0) {
        RequestBreak();
        return std::nullopt;
    }
    return key;
}

void HeadlessTerminal::Shutdown() {
    shutDown_ = true;
    inFullScreen_ = false;
}

}  // namespace platform
