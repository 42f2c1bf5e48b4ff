// A terminal without a screen, for running the program inside tests: keys come from a
// script, line output is recorded as bytes and on a simple main screen of text, and the
// emulated screen is kept as last presented.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/video_bios.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

struct HeadlessSettings {
    std::vector<PcKey> Keys;  // given one by one; Ctrl-C (3) is the break key
    int StartRow = 1;
    int StartMode = 3;
    bool Interactive = true;  // false: full-screen mode is refused, as off a terminal
    int Columns = 80;         // size of the main screen, for line mode
    int Rows = 25;
    // Ctrl-C arrives after this many screen updates of full-screen mode (every output
    // call makes one), for breaking into work that reads no keys. 0: never.
    long BreakAfterPresents = 0;
};

class HeadlessTerminal : public Terminal {
public:
    explicit HeadlessTerminal(HeadlessSettings settings = {});

    void PushKeys(const std::vector<PcKey>& keys);

    // The screen memory each time the program looked for a key (see ScreenAtKey of the
    // in-process harness).
    [[nodiscard]] const std::vector<ScreenImage>& ScreensAtKeys() const { return screensAtKeys_; }
    // The host characters of those screens.
    [[nodiscard]] const std::vector<HostPlane>& HostCharactersAtKeys() const { return hostAtKeys_; }
    [[nodiscard]] const ScreenImage& PresentedScreen() const { return presented_; }
    [[nodiscard]] const HostPlane& PresentedHostCharacters() const { return presentedHost_; }
    [[nodiscard]] const CursorState& PresentedCursor() const { return presentedCursor_; }
    [[nodiscard]] int PresentedMode() const { return presentedMode_; }
    [[nodiscard]] const std::string& LineOutput() const { return lineOutput_; }
    // The main screen as text, one string per row; what line mode left on it.
    [[nodiscard]] const std::vector<std::string>& MainScreen() const { return mainScreen_; }
    [[nodiscard]] bool EnteredFullScreen() const { return entered_; }
    [[nodiscard]] bool LeftFullScreen() const { return left_; }
    [[nodiscard]] bool InFullScreen() const { return inFullScreen_; }
    [[nodiscard]] bool WasShutDown() const { return shutDown_; }
    [[nodiscard]] int Bells() const { return bells_; }
    [[nodiscard]] int SleptMilliseconds() const { return slept_; }
    [[nodiscard]] int ChildrenRun() const { return children_; }
    [[nodiscard]] std::size_t KeysLeft() const { return keys_.size(); }
    [[nodiscard]] long Presents() const { return presents_; }
    // Presents asked for at once, past the pacing a real terminal applies, and the screen
    // the first of them showed.
    [[nodiscard]] long UrgentPresents() const { return urgentPresents_; }
    [[nodiscard]] const ScreenImage& FirstUrgentScreen() const { return firstUrgent_; }

    void LineWrite(std::string_view cp437, std::uint8_t attribute) override;
    void LineMoveCursor(int column, int row) override;
    void LineClearToEndOfLine(std::uint8_t attribute) override;
    void LineClearScreen(std::uint8_t attribute) override;
    int LineColumns() override { return settings_.Columns; }
    int LineRows() override { return settings_.Rows; }
    // In full-screen mode a child writes nothing here, so after it the cursor is where
    // the program last showed it.
    int LineCursorColumn() override {
        return inFullScreen_ ? presentedCursor_.Column : std::min(lineColumn_, settings_.Columns);
    }
    int LineCursorRow() override { return inFullScreen_ ? presentedCursor_.Row : lineRow_; }
    int StartRow() override { return settings_.StartRow; }
    int StartMode() override { return settings_.StartMode; }
    bool EnterFullScreen() override;
    void LeaveFullScreen() override;
    using Terminal::Present;
    void Present(std::span<const std::uint8_t, ScreenBytes> screen,
                 std::span<const HostCharacter, ScreenCells> host, int videoMode, const CursorState& cursor,
                 bool urgent) override;
    void Invalidate() override {}
    std::optional<PcKey> ReadKey(bool wait) override;
    void DiscardPendingKeys() override {}
    void SuspendForChild(std::uint8_t) override { ++children_; }
    void ResumeAfterChild() override {}
    void Bell() override { ++bells_; }
    void Sleep(int milliseconds) override { slept_ += milliseconds; }
    void Shutdown() override;

private:
    void LineFeed();

    HeadlessSettings settings_;
    std::deque<PcKey> keys_;
    std::vector<ScreenImage> screensAtKeys_;
    std::vector<HostPlane> hostAtKeys_;
    ScreenImage presented_{};
    HostPlane presentedHost_{};
    CursorState presentedCursor_;
    int presentedMode_ = 3;
    std::string lineOutput_;
    std::vector<std::string> mainScreen_;
    int lineColumn_ = 1;
    int lineRow_ = 1;
    bool entered_ = false;
    bool left_ = false;
    bool inFullScreen_ = false;
    bool shutDown_ = false;
    int bells_ = 0;
    int slept_ = 0;
    int children_ = 0;
    long presents_ = 0;
    long urgentPresents_ = 0;
    ScreenImage firstUrgent_{};
};

}  // namespace platform
