// End-to-end: a program in a real terminal (tmux, 80x25), keys sent, the screen captured
// with its attributes, the exit code read, the main screen after exit checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One cell as tmux shows it, attributes translated back into the PC attribute byte
// (foreground 0-15, background 0-7, blink) for the colours the program uses.
struct TerminalCell {
    // UTF-8 text of the cell: a character with its combining marks; empty for the right
    // half of a wide character (widths as tmux counts them).
    std::string Glyph = " ";
    std::uint8_t Attribute = 0x07;  // PC attribute reconstructed from the cell's colours
    bool Bold = false, Underline = false, Reverse = false, Blink = false;
    // Shown on the terminal's own background (no colour set, or never written).
    bool DefaultBackground = true;
};

struct CapturedScreen {
    std::vector<std::vector<TerminalCell>> Rows;  // Rows[0] is screen row 1
    int CursorColumn = 1, CursorRow = 1;          // 1-based
    bool CursorVisible = true;
    [[nodiscard]] std::string Text(int row) const;  // row as UTF-8 text, trailing blanks kept
    [[nodiscard]] std::string AllText() const;      // every row, each ended by a line feed
};

class TmuxSession {
public:
    // Starts command (run by /bin/sh) in a new detached tmux session of the given size,
    // in directory with the environment additions. Each session has its own tmux server,
    // ended (and its socket removed) with the session.
    // A small wrapper records the command's exit status and keeps the pane open, so the
    // main screen after the command ended can still be captured. LC_ALL/LANG default to
    // C.UTF-8 and COLORTERM to empty unless the environment given says otherwise.
    TmuxSession(const std::string& command, const std::map<std::string, std::string>& environment = {},
                const std::string& directory = "", int columns = 80, int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("Down", "Enter", "Escape", "C-c", "F1") or literal text.
    void SendKeys(const std::string& tmuxKeyName);
    void SendText(const std::string& literal);

    CapturedScreen Capture();
    // Waits until the screen's text contains needle (or timeout); true when seen.
    bool WaitForText(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the command to end; its exit code, or nothing on timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits until condition holds for a capture (or timeout); true when it did.
    bool WaitFor(const std::function<bool(const CapturedScreen&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether the pane shows its alternate screen.
    bool AlternateScreen();
    // The process that runs in the pane (the wrapper shell of the command).
    int PanePid();
    // Changes the size of the terminal (the program gets SIGWINCH).
    void Resize(int columns, int rows);
    // Closes the terminal, as closing its window does: the server ends and the programs
    // in the pane get SIGHUP. Nothing can be captured afterwards.
    void CloseTerminal();

private:
    void Start(const std::string& command, const std::map<std::string, std::string>& environment,
               const std::string& directory);
    void Stop();  // ends the server and removes the session's folder, socket included

    std::string socket_;
    std::string workDirectory_;
    std::string statusFile_;
    int columns_;
    int rows_;
};

// True when tmux can be run (end-to-end tests skip themselves otherwise).
bool TmuxAvailable();
