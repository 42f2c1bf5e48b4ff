// The real terminal on a pair of file descriptors (standard input and output for the
// programs): line output at the terminal's cursor, full-screen mode on the alternate
// screen with raw input, keys decoded into PC codes, paced rendering of the emulated
// screen, resizing, signals, child processes, and restoration on every way out.
// The members are defined across host_terminal*.cpp and child_handover.cpp, one job a file.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "platform/terminal/key_decoder.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

struct HostTerminalOptions {
    int InputFd = 0;
    int OutputFd = 1;
    bool Utf8 = true;        // the locale's character set is UTF-8
    bool TrueColor = false;  // COLORTERM says truecolor or 24bit
    bool Colour = true;      // the terminal can show colours (start mode 3, else 7)
    // Why TERM rules the full screen out (no cursor addressing), empty when it does not.
    // Then nothing is sent to the terminal before the program refuses to start.
    std::string TermRefusal;
    int CursorReportTimeoutMs = 100;
    int MinimumWriteIntervalMs = 33;  // pacing of Present(urgent = false)
    // The process-wide handlers (break, resize, faults). Only one terminal at a time
    // should have them.
    bool InstallSignalHandlers = true;
    // With the handlers: a break (SIGINT, SIGTERM, SIGHUP) that has not ended the program
    // after this long is ended by the signal thread (the terminal given back, the
    // unanswered-break line written, exit code 255); 0 never.
    int UnansweredBreakMs = 500;

    // The settings for standard input and output from LC_ALL/LC_CTYPE/LANG, COLORTERM, TERM.
    static HostTerminalOptions FromEnvironment();
};

// Pieces of FromEnvironment, by themselves for tests. Null stands for an unset variable.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
bool TerminalHasColour(const char* term);
bool ColourTermIsTrueColor(const char* colorterm);
// Why the terminal TERM names cannot show the full screen: TERM unset or empty, "dumb",
// or a terminfo entry without cursor addressing. Empty when it can, or when the
// database does not know the type.
std::string TermRefusal(const char* term);

// What the terminal wrote, for measurements.
struct HostTerminalStats {
    long Writes = 0;    // write system calls
    long Bytes = 0;     // bytes written
    long Presents = 0;  // Present calls
    long Renders = 0;   // Present calls that rendered
};

// The child the execute service waits for (0: none). Termination signals that reach the
// program meanwhile are passed on to it, so that the program can end; one that came while
// it was being started is passed on as soon as it is known.
void NoteRunningChild(int pid);

// How often the program has been stopped so far, to tell a stop of the whole job (the
// child's with the program's) from the child's own.
unsigned ProgramStops();
// The child the execute service waits for has stopped (signal: the stop signal); the
// program had stopsBefore stops then. A child that stopped alone (SIGSTOP or SIGTSTP that
// reached it only, "kill -STOP $$") would hold the program and the keyboard for ever: the
// program stops as a whole instead, as the user's shell stops a job, so that the shell
// has the terminal back, and the child goes on when the program does (at once where no
// shell can continue it). After a stop of the whole job, the child goes on with the
// program. A child stopped for the terminal (from a process group of its own) is left.
void TakeChildStop(int pid, int signal, unsigned stopsBefore);

// The notice shown while the terminal is smaller than 80x25.
inline constexpr std::string_view TooSmallNotice = "Please make the terminal at least 80 columns by 25 rows.";

class HostTerminal final : public Terminal {
public:
    explicit HostTerminal(const HostTerminalOptions& options);
    ~HostTerminal() override;
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    void LineWrite(std::string_view cp437, std::uint8_t attribute) override;
    void LineMoveCursor(int column, int row) override;
    void LineClearToEndOfLine(std::uint8_t attribute) override;
    void LineClearScreen(std::uint8_t attribute) override;
    int LineColumns() override;
    int LineRows() override;
    // In line mode the tracked cursor on the main screen; in full-screen mode the position
    // read back after the last child (1, 1 before any).
    int LineCursorColumn() override;
    int LineCursorRow() override;

    bool LineOutputIsTerminal() override { return outputIsTty_; }
    std::string FullScreenRefusal() override;
    int OutputError() override { return outputError_; }
    int StartRow() override { return startRow_; }
    std::optional<int> RowTakenBackAt() override { return rowTakenBackAt_; }
    int StartMode() override { return options_.Colour ? 3 : 7; }

    bool EnterFullScreen() override;
    void LeaveFullScreen() override;
    using Terminal::Present;
    void Present(std::span<const std::uint8_t, ScreenBytes> screen,
                 std::span<const HostCharacter, ScreenCells> host, int videoMode, const CursorState& cursor,
                 bool urgent) override;
    void Invalidate() override;

    std::optional<PcKey> ReadKey(bool wait) override;
    void DiscardPendingKeys() override;

    void SuspendForChild(std::uint8_t attribute) override;
    void ResumeAfterChild() override;

    void Bell() override;
    void Sleep(int milliseconds) override;
    void Shutdown() override;
    void SetUnansweredBreakLine(std::string_view cp437) override;

    void PresentHeldBack(bool now) override;
    [[nodiscard]] bool WouldRenderNow() const override;
    [[nodiscard]] const HostTerminalStats& Stats() const { return stats_; }
    [[nodiscard]] bool InFullScreen() const { return fullScreen_; }

private:
    void Append(std::string_view bytes);
    void Flush();
    void WriteAll(std::string_view bytes);
    void TerminalGone();
    void SetRawMode(bool raw);
    // Sends before, then asks for the cursor position. An answer to a request for the
    // alternate screen's mode in before is kept in screenAnswer_ (terminals that know
    // mode requests answer before the position, so asking costs no extra wait).
    std::optional<CursorReport> AskCursorPosition(std::string_view before = {});
    // Reads what is there (waiting up to timeoutMs, -1 for ever) into the decoder; false
    // when the terminal has ended.
    bool ReadInput(int timeoutMs);
    void HandleResize();
    // Acts on what the signal handlers noted: a continue, a resize.
    void ServiceSignals();
    // After a stop: termios, the alternate screen, its modes and the whole screen again.
    void HandleContinue();
    // Line mode without a known start row moves relative to the cursor.
    void AdvanceLineRow();
    void QuerySize();
    // Sends the last screen presented.
    void RenderNow();
    void RepaintLast();
    void PrintScreenOnMainScreen();
    void LineRendition(const Rendition& rendition);
    void LineGlyph(std::uint8_t byte);
    void LineControl(std::uint8_t byte);
    // The bytes that give the terminal back from a signal: restore for a fault, and for a
    // break the program does not answer restore and the closing line below the start row.
    void KeepRestoration(std::string_view restore);

    HostTerminalOptions options_;
    RenderCapabilities caps_;
    KeyDecoder decoder_;
    std::deque<PcKey> typedAhead_;  // keys read while waiting for a cursor position report
    bool reportOutstanding_ = false;
    bool inputIsTty_ = false;
    bool outputIsTty_ = false;
    bool gone_ = false;
    int outputError_ = 0;  // errno of a failed write to an output that is not a terminal
    bool rawMode_ = false;
    bool fullScreen_ = false;
    bool shutDown_ = false;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::string unansweredBreakLine_;  // CP437

    int columns_ = ScreenColumns, rows_ = ScreenRows;
    bool tooSmall_ = false;
    int startRow_ = 1;
    std::optional<int> rowTakenBackAt_;   // the cursor row at the last continue after a stop
    bool rowKnown_ = false;               // lineRow_ is a real row (else counted from the start row)
    int entryColumn_ = 0, entryRow_ = 0;  // main screen cursor when full-screen mode began; 0 unknown
    bool noAlternateScreen_ = false;      // the terminal ignores the switch to the alternate screen

    // Line mode.
    int lineColumn_ = 1, lineRow_ = 1;
    Rendition lineRendition_{};
    bool pendingCarriageReturn_ = false;  // output that is not a terminal: CR LF becomes LF

    // Full-screen mode.
    TerminalPicture picture_;
    ScreenImage lastScreen_{};  // the screen of the last Present (a resize or the end shows it)
    HostPlane lastHost_{};      // and its host characters
    bool haveLastScreen_ = false;
    int lastMode_ = 3;
    CursorState lastCursor_{};
    std::int64_t lastRenderMs_ = -1'000'000;
    bool heldBack_ = false;  // lastScreen_ holds a change not yet sent
    bool afterChild_ = false;
    std::optional<ModeReport> screenAnswer_;
    int childCursorColumn_ = 1, childCursorRow_ = 1;
    Rendition childRendition_{};  // what the child's output starts in

    std::string out_;
    HostTerminalStats stats_;
};

}  // namespace platform
