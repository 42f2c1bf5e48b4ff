// The terminal side of the console: a real terminal for the programs, a headless one for
// in-process tests. Only the console library, the run-time support and the execute
// service talk to it; the rest of the program sees the console library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/console/host_characters.hpp"
#include "platform/console/video_bios.hpp"

namespace platform {

// A key in PC form: Char is the character code (CP437); for an extended key Char is 0
// and Scan holds the scan code.
struct PcKey {
    std::uint8_t Char = 0;
    std::uint8_t Scan = 0;
    // The character typed, for one beyond ASCII: the prompts take it as host text. One
    // that CP437 cannot show comes with Char and Scan 0 (an extended key no one acts on).
    char32_t CodePoint = 0;
};

// What the terminal needs to show the cursor of the emulated screen.
struct CursorState {
    int Column = 1;  // 1-based screen coordinates
    int Row = 1;
    std::uint16_t Shape = 0x0607;  // BIOS form: 0007h block, 0607h underline, bit 5 of high byte hidden
};

// Why full-screen mode is refused off a terminal.
inline constexpr std::string_view FullScreenNeedsTerminal = "standard input and output must be a terminal";

class Terminal {
public:
    virtual ~Terminal() = default;

    // --- line mode: output at the terminal's own cursor, real coordinates (1-based) ---
    // LineWrite text may hold the controls 8 (backspace), 10 (line feed) and 13 (carriage
    // return); every other byte is a glyph. The console sends the bell through Bell().
    virtual void LineWrite(std::string_view cp437, std::uint8_t attribute) = 0;
    virtual void LineMoveCursor(int column, int row) = 0;
    virtual void LineClearToEndOfLine(std::uint8_t attribute) = 0;
    virtual void LineClearScreen(std::uint8_t attribute) = 0;
    virtual int LineColumns() = 0;
    virtual int LineRows() = 0;
    // The cursor position the console keeps for line mode (the terminal's real cursor).
    virtual int LineCursorColumn() = 0;
    virtual int LineCursorRow() = 0;

    // True when line output reaches a terminal (not a file or pipe).
    virtual bool LineOutputIsTerminal() { return false; }
    // Why full-screen mode cannot be had here (standard input or output not a terminal, a
    // terminal that cannot place the cursor), as one line; empty when it can.
    virtual std::string FullScreenRefusal() { return {}; }
    // The errno of a write that failed on line output that is not a terminal (a full
    // disk, a closed pipe or descriptor); 0 when every write went through.
    virtual int OutputError() { return 0; }

    // The cursor row at start (cursor position report), 1 without an answer in ~100 ms;
    // without one, line mode counts rows from the row the cursor was on at start.
    virtual int StartRow() = 0;
    // After a stop, the row the cursor was on when the program last took the terminal
    // back (what the shell wrote meanwhile lies above it); none before any stop.
    virtual std::optional<int> RowTakenBackAt() { return std::nullopt; }
    // Video mode at start: 3, or 7 when the terminal cannot show colours.
    virtual int StartMode() = 0;

    // --- full-screen mode ---
    // Enters the alternate screen with raw input. False where FullScreenRefusal gives a
    // reason (standard input or output not a terminal, no cursor addressing).
    virtual bool EnterFullScreen() = 0;
    // Back to the main screen exactly as it was; later output is line output again.
    virtual void LeaveFullScreen() = 0;
    // Shows the emulated screen with the host characters of its cells. With urgent false
    // the terminal may wait (at most about 1/30 s between writes); with urgent true it
    // sends the difference now.
    virtual void Present(std::span<const std::uint8_t, ScreenBytes> screen,
                         std::span<const HostCharacter, ScreenCells> host, int videoMode,
                         const CursorState& cursor, bool urgent) = 0;
    // A screen of CP437 text only.
    void Present(std::span<const std::uint8_t, ScreenBytes> screen, int videoMode, const CursorState& cursor,
                 bool urgent) {
        Present(screen, NoHostCharacters(), videoMode, cursor, urgent);
    }
    // Makes the next Present send every cell (the real screen no longer matches).
    virtual void Invalidate() = 0;
    // Sends the change Present held back for pacing: once the interval has passed, or at
    // once with now true. Nothing when no change is held back or the terminal never paces.
    virtual void PresentHeldBack(bool /*now*/) {}
    // True when a change presented now would be sent at once (no pacing interval to wait).
    [[nodiscard]] virtual bool WouldRenderNow() const { return true; }

    // --- keys ---
    // The next key; waits for one when wait is true. Empty when no key is there (wait
    // false) or when a break or the terminal's end interrupted the wait.
    virtual std::optional<PcKey> ReadKey(bool wait) = 0;
    // Empties the keyboard buffer (after a break). Keys still to be typed are not touched.
    virtual void DiscardPendingKeys() {
        while (ReadKey(false)) {
        }
    }

    // --- child processes ---
    // Before a child runs: the terminal in its normal mode, scrolling region rows 1-25,
    // the attribute given (the console's current one) in force for the child's output.
    virtual void SuspendForChild(std::uint8_t attribute) = 0;
    // After it: the program's mode again, whatever modes the child left set, on the
    // alternate screen even when the child gave the main screen back; the real screen
    // holds the child's output, so the cursor position is read back and the next full
    // clear clears the terminal.
    virtual void ResumeAfterChild() = 0;

    virtual void Bell() = 0;
    virtual void Sleep(int milliseconds) = 0;

    // Final restoration on every way out: termios, cursor, colours, main screen. When
    // the program ends in full-screen mode, its last screen is printed on the main screen.
    virtual void Shutdown() = 0;

    // The closing line for a break the program cannot answer (a thread blocked where no
    // signal reaches it, as in a folder of a filesystem that stopped answering): the
    // terminal then gives itself back, writes this line below the start row as the exit
    // procedure does, and ends the program as a break does.
    virtual void SetUnansweredBreakLine(std::string_view /*cp437*/) {}
};

// The terminal in use. RunProgram installs the real one unless a test installed another.
Terminal& ActiveTerminal();
void InstallTerminal(std::unique_ptr<Terminal> terminal);
bool TerminalInstalled();
// The real terminal on standard input and output.
std::unique_ptr<Terminal> CreateHostTerminal();

// Break handling: set by Ctrl-C, SIGINT, SIGTERM, SIGHUP or a terminal that went away;
// the console library tests it at every output and key read.
void RequestBreak();
// The exit code of an end by Ctrl-Break.
inline constexpr int BreakExitCode = 255;
bool BreakPending();
void ClearBreak();

}  // namespace platform
