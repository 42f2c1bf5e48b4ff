// End-to-end sessions in tmux: each session has its own tmux server, whose socket lives
// in the session's own temporary folder; the command runs in an 80x25 pane under a small
// shell wrapper that records its exit status and keeps the pane open, so the main screen
// after exit can still be read. Nothing outlives the session: the destructor ends the
// server and removes the folder, and a test program that dies takes the server with it.
#include "support/tmux_session.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Drives a program through the tmux command line and turns what tmux prints back into cells with
// PC attributes. Each operation is one short-lived tmux process started by RunTmux, and the socket
// path is what ties them to the same server. Capture feeds the escape sequences through a Pen to
// get each cell's attribute, and the waiting methods poll it or the status file until a deadline.
// The constructor must have started the server before any keys or captures make sense.
struct CommandResult {
    int Status = -1;
    std::string Output;
};

// Runs tmux with the arguments (no shell in between), its standard output captured.
// The server's socket is a path of the session's own, removed with it.
CommandResult RunTmux(const std::string& socket, const std::vector<std::string>& arguments) {
    // The socket path goes in front of the subcommand, since -u and -S are options of tmux itself.
    std::vector<std::string> words = {"tmux", "-u", "-S", socket};
    words.insert(words.end(), arguments.begin(), arguments.end());
    int output[2];
    if (pipe(output) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only standard output goes to the pipe; input and errors go to /dev/null, so tmux neither
        // reads the test's input nor writes into its log.
        dup2(output[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        close(output[0]);
        close(output[1]);
        // With TMUX set, as when the tests themselves run inside tmux, the new client would take
        // itself for a nested one.
        unsetenv("TMUX");
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp("tmux", argv.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would never see the end of
    // the output.
    close(output[1]);
    CommandResult result;
    char buffer[4096];
    ssize_t count;
    // The output is drained before the wait: a child blocked on a full pipe would never exit.
    while ((count = read(output[0], buffer, sizeof buffer)) != 0) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.Output.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A client ended by a signal gives -1, and one that could not be executed gives 127.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Makes one shell word of any text. A quote cannot be escaped inside single quotes, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// ANSI numbers red as bit 0 and blue as bit 2, the PC the other way round, so red 1 becomes 4 and
// yellow 3 becomes 6.
constexpr std::array<int, 8> PcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by PC colour number, 0xRRGGBB. Entry 6 is brown, with half the green a regular dark
// yellow would have.
constexpr std::array<int, 16> CgaPalette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The PC colour nearest to an RGB value.
int NearestPcColour(int rgb) {
    // Compares squared distances over the three channels. For 0xFF0000, entry 4 is 85*85 = 7225
    // away and entry 12 is 14450, so 4 wins; on a tie the lower number stays.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        const int p = CgaPalette[static_cast<std::size_t>(i)];
        const long dr = ((p >> 16) & 0xFF) - ((rgb >> 16) & 0xFF);
        const long dg = ((p >> 8) & 0xFF) - ((rgb >> 8) & 0xFF);
        const long db = (p & 0xFF) - (rgb & 0xFF);
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// The graphic rendition while reading a captured line.
struct Pen {
    int Foreground = -1;  // PC colour, -1 default
    int Background = -1;
    bool Bold = false, Underline = false, Reverse = false, Blink = false;
};

// Takes 0 to 15: the upper eight are the bright forms of the lower eight, so 9 gives 8 + 4 = 12.
int PcFromIndex(int index) {
    return index < 8 ? PcOfAnsi[static_cast<std::size_t>(index)]
                     : 8 + PcOfAnsi[static_cast<std::size_t>(index - 8)];
}

void ApplySgr(Pen& pen, const std::vector<int>& codes) {
    // A sequence without parameters means a full reset, the same as code 0.
    if (codes.empty()) {
        pen = Pen{};
        return;
    }
    // Codes act in order on the pen they are given, so attributes not mentioned keep their earlier
    // state. Codes not listed here change nothing.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code == 0) {
            pen = Pen{};
        } else if (code == 1) {
            pen.Bold = true;
        } else if (code == 22) {
            pen.Bold = false;
        } else if (code == 4) {
            pen.Underline = true;
        } else if (code == 24) {
            pen.Underline = false;
        } else if (code == 5 || code == 6) {
            pen.Blink = true;
        } else if (code == 25) {
            pen.Blink = false;
        } else if (code == 7) {
            pen.Reverse = true;
        } else if (code == 27) {
            pen.Reverse = false;
        } else if (code >= 30 && code <= 37) {
            pen.Foreground = PcFromIndex(code - 30);
        } else if (code >= 90 && code <= 97) {
            pen.Foreground = PcFromIndex(code - 90 + 8);
        } else if (code >= 40 && code <= 47) {
            pen.Background = PcFromIndex(code - 40);
        } else if (code >= 100 && code <= 107) {
            pen.Background = PcFromIndex(code - 100 + 8);
        } else if (code == 39) {
            pen.Foreground = -1;
        } else if (code == 49) {
            pen.Background = -1;
        } else if (code == 38 || code == 48) {
            // Extended colours take their parameters from the following codes, and i moves past
            // them so they are not read as codes themselves. 38;5;9 gives 12, a palette index from
            // 16 up gives 7, and 38;2;255;0;0 gives 4. Without complete parameters the colour
            // falls back to the default.
            int colour = -1;
            if (i + 1 < codes.size() && codes[i + 1] == 5 && i + 2 < codes.size()) {
                const int index = codes[i + 2];
                colour = index < 16 ? PcFromIndex(index) : 7;
                i += 2;
            } else if (i + 1 < codes.size() && codes[i + 1] == 2 && i + 4 < codes.size()) {
                colour = NearestPcColour(codes[i + 2] << 16 | codes[i + 3] << 8 | codes[i + 4]);
                i += 4;
            }
            (code == 38 ? pen.Foreground : pen.Background) = colour;
        }
    }
}

// The PC attribute for a pen: colours where there are, else the monochrome reading
// (underline is foreground 1, reverse is 7 on 0, bold the intensity bit).
std::uint8_t AttributeOf(const Pen& pen) {
    int attribute;
    // The monochrome reading applies only while both colours are default; one explicit colour is
    // enough for the colour branch.
    if (pen.Foreground < 0 && pen.Background < 0) {
        attribute = pen.Reverse ? 0x70 : pen.Underline ? 0x01 : 0x07;
        if (pen.Bold) attribute |= 0x08;
    } else {
        int fg = pen.Foreground < 0 ? 7 : pen.Foreground;
        int bg = pen.Background < 0 ? 0 : pen.Background;
        // Bold brightens only a dark foreground, so a colour that is already bright does not
        // overflow the four bits.
        if (pen.Bold && fg < 8) fg += 8;
        // The swap comes after bold, and the background then keeps only three bits. Bold red
        // reversed on the default background goes from 12 on 0 to 0 on 12, which packs as 0x40.
        if (pen.Reverse) std::swap(fg, bg);
        attribute = (fg & 0x0F) | ((bg & 0x07) << 4);
    }
    // Bit 7 is the blink bit, which is why the background above is limited to 0 to 7.
    if (pen.Blink) attribute |= 0x80;
    return static_cast<std::uint8_t>(attribute);
}

// The columns tmux gives a character: the C library's width in a UTF-8 locale.
int TerminalWidth(const std::string& character) {
    // The locale is made once and kept for the life of the process. If it cannot be made, every
    // character counts as one column.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr) || static_cast<unsigned char>(character[0]) < 0x80) return 1;
    // uselocale changes the calling thread only, and the previous locale is put back before
    // returning.
    const locale_t previous = uselocale(utf8);
    wchar_t wide = 0;
    std::mbstate_t state{};
    int width = 1;
    // The width is asked only when the whole string decodes as one character; invalid or cut-off
    // bytes keep width 1.
    if (std::mbrtowc(&wide, character.data(), character.size(), &state) == character.size())
        width = wcwidth(wide);
    uselocale(previous);
    // wcwidth gives -1 for unprintable characters, which are counted as one column. Zero is passed
    // on, as Capture uses it to recognise combining marks.
    return width < 0 ? 1 : width;
}

// Reads the length from the lead byte, so 0xE2 gives 3. A stray continuation or invalid byte
// counts as 1, which keeps the caller moving forward.
int Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

// Rows count from 1 and one outside the screen gives an empty string. Offsets in the result are
// bytes, not columns, since a glyph may take several bytes and the right half of a wide character
// adds none.
std::string CapturedScreen::Text(int row) const {
    std::string text;
    if (row < 1 || row > static_cast<int>(Rows.size())) return text;
    for (const TerminalCell& cell : Rows[static_cast<std::size_t>(row - 1)]) text += cell.Glyph;
    return text;
}

std::string CapturedScreen::AllText() const {
    std::string text;
    // The newline after each row keeps a search from matching text that runs from the end of one
    // row into the next.
    for (int row = 1; row <= static_cast<int>(Rows.size()); ++row) text += Text(row) + "\n";
    return text;
}

TmuxSession::TmuxSession(const std::string& command, const std::map<std::string, std::string>& environment,
                         const std::string& directory, int columns, int rows)
    : columns_(columns), rows_(rows) {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velk-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    workDirectory_ = pattern;
    socket_ = workDirectory_ + "/socket";
    statusFile_ = workDirectory_ + "/status";
    // A destructor does not run for an object whose constructor throws, so the server and folder
    // are cleaned up here before the exception goes on.
    try {
        Start(command, environment, directory);
    } catch (...) {
        Stop();
        throw;
    }
}

void TmuxSession::Start(const std::string& command, const std::map<std::string, std::string>& environment,
                        const std::string& directory) {
    {
        // The enclosing block closes the stream, so the settings are on disk before tmux reads
        // them. The status line is turned off because it would take a row from the program's
        // screen.
        std::ofstream config(workDirectory_ + "/tmux.conf");
        config << "set -g status off\n"
               << "set -g default-terminal tmux-256color\n"
               << "set -g default-shell /bin/sh\n"
               << "set -g history-limit 100\n"
               << "set -g escape-time 0\n";
    }
    // The wrapper keeps the pane (and its main screen) after the command ends; its own
    // Ctrl-C trap is a no-op so that only the command reacts to it. A watcher ends the
    // server once this test program is gone, whatever way it went.
    const std::string watcher = "( while kill -0 " + std::to_string(getpid()) +
                                " 2>/dev/null; do sleep 1; done; tmux -S " + ShellQuote(socket_) +
                                " kill-server ) </dev/null >/dev/null 2>&1 & ";
    // The trap runs a no-op instead of ignoring the signal, because an ignored signal would stay
    // ignored in the command, while a trapped one is reset for it. The status is written under
    // another name and then moved, so WaitForExit never reads a half-written file.
    const std::string wrapper = "trap : INT; " + watcher + command + "; echo $? > " +
                                ShellQuote(statusFile_) + ".tmp; mv " + ShellQuote(statusFile_ + ".tmp") +
                                " " + ShellQuote(statusFile_) + "; exec sleep 100000";
    // The session starts detached, so it has no client to take a size from and is given its
    // columns and rows here.
    std::vector<std::string> arguments = {
        "-f", workDirectory_ + "/tmux.conf", "new-session", "-d", "-s", "e2e", "-x", std::to_string(columns_),
        "-y", std::to_string(rows_)};
    if (!directory.empty()) {
        arguments.push_back("-c");
        arguments.push_back(directory);
    }
    std::map<std::string, std::string> settings = {
        {"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}, {"COLORTERM", ""}};
    // The caller's values are applied over the defaults, so a test can replace LC_ALL or COLORTERM
    // by naming it.
    for (const auto& [name, value] : environment) settings[name] = value;
    for (const auto& [name, value] : settings) {
        arguments.push_back("-e");
        arguments.push_back(name + "=" + value);
    }
    // The script is passed as a single last argument, which tmux hands to its default shell.
    arguments.push_back(wrapper);
    const CommandResult started = RunTmux(socket_, arguments);
    if (started.Status != 0) throw std::runtime_error("tmux new-session failed");
}

void TmuxSession::Stop() {
    try {
        // The server goes first, so it is no longer using the folder when that is removed. Errors
        // are swallowed because this also runs from the destructor and while another exception is
        // in flight.
        RunTmux(socket_, {"kill-server"});
    } catch (...) {
        // No server to end: the folder still goes.
    }
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory_, ignored);
}

TmuxSession::~TmuxSession() { Stop(); }

void TmuxSession::CloseTerminal() {
    try {
        // Unlike Stop, this leaves the folder in place. The destructor's later attempt to end the
        // server then simply fails, and its result is ignored.
        RunTmux(socket_, {"kill-server"});
    } catch (...) {
        // Already gone.
    }
}

void TmuxSession::SendKeys(const std::string& tmuxKeyName) {
    // Without -l, tmux looks the argument up as a key name, so "Enter" presses the Enter key.
    RunTmux(socket_, {"send-keys", "-t", "e2e", tmuxKeyName});
}

void TmuxSession::SendText(const std::string& literal) {
    // With -l the argument is typed as it stands, so "Enter" arrives as five letters.
    RunTmux(socket_, {"send-keys", "-t", "e2e", "-l", literal});
}

void TmuxSession::Resize(int columns, int rows) {
    RunTmux(socket_,
            {"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    // Capture cuts and pads to these values, so they have to follow the new window size.
    columns_ = columns;
    rows_ = rows;
}

CapturedScreen TmuxSession::Capture() {
    CapturedScreen screen;
    // -e keeps the colour sequences and -N the trailing spaces, whose attributes would otherwise
    // be lost.
    const CommandResult captured = RunTmux(socket_, {"capture-pane", "-p", "-e", "-N", "-t", "e2e"});
    std::istringstream lines(captured.Output);
    std::string line;
    Pen pen;  // tmux carries the rendition over from line to line
    while (static_cast<int>(screen.Rows.size()) < rows_ && std::getline(lines, line)) {
        std::vector<TerminalCell> cells;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                // A control sequence runs to its first byte from 0x40 to 0x7E. Only those ending
                // in m affect the pen; others are skipped without making a cell.
                std::size_t end = i + 2;
                while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
                if (end < line.size() && line[end] == 'm') {
                    std::vector<int> codes;
                    std::string field;
                    for (std::size_t k = i + 2; k <= end; ++k) {
                        if (line[k] == ';' || line[k] == ':' || k == end) {
                            // An empty field counts as 0, so "1;;4" gives 1, 0, 4, but a sequence
                            // with nothing in it gives no codes at all. ESC[1;31m gives 1 and 31,
                            // which AttributeOf turns into 0x0C.
                            if (!field.empty() || k != end || !codes.empty())
                                codes.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
                            field.clear();
                        } else {
                            field += line[k];
                        }
                    }
                    ApplySgr(pen, codes);
                }
                // For a sequence with no final byte this lands past the end of the line and ends
                // the loop.
                i = end + 1;
                continue;
            }
            const auto length = static_cast<std::size_t>(Utf8Length(static_cast<unsigned char>(line[i])));
            const int width = TerminalWidth(line.substr(i, length));
            // A mark at the start of a row has nothing to join and gets a cell of its own.
            if (width == 0 && !cells.empty()) {
                // A combining mark joins the character before it.
                cells.back().Glyph += line.substr(i, length);
                i += length;
                continue;
            }
            TerminalCell cell;
            cell.Glyph = line.substr(i, length);
            cell.Attribute = AttributeOf(pen);
            cell.Bold = pen.Bold;
            cell.Underline = pen.Underline;
            cell.Reverse = pen.Reverse;
            cell.Blink = pen.Blink;
            // A reversed cell shows its foreground colour as background, so it does not count as
            // having the default one.
            cell.DefaultBackground = pen.Background < 0 && !pen.Reverse;
            cells.push_back(cell);
            // Two cells for a wide character keep the index in the row equal to the screen column.
            // The second has the same attributes as the first.
            if (width == 2) {
                // The right half of a wide character: a cell of its own, with no text.
                cell.Glyph.clear();
                cells.push_back(cell);
            }
            i += length;
        }
        while (static_cast<int>(cells.size()) < columns_) cells.push_back(TerminalCell{});
        screen.Rows.push_back(std::move(cells));
    }
    // Missing lines become blank rows, so callers can index every row up to the current height
    // even when tmux returned less.
    while (static_cast<int>(screen.Rows.size()) < rows_)
        screen.Rows.emplace_back(static_cast<std::size_t>(columns_), TerminalCell{});
    const CommandResult cursor =
        RunTmux(socket_, {"display", "-p", "-t", "e2e", "#{cursor_x} #{cursor_y} #{cursor_flag}"});
    std::istringstream fields(cursor.Output);
    // These values stand if tmux prints nothing, giving a visible cursor at row 1, column 1. tmux
    // counts from 0 and the screen from 1, hence the additions below.
    int x = 0, y = 0, flag = 1;
    fields >> x >> y >> flag;
    screen.CursorColumn = x + 1;
    screen.CursorRow = y + 1;
    screen.CursorVisible = flag != 0;
    return screen;
}

bool TmuxSession::AlternateScreen() {
    return RunTmux(socket_, {"display", "-p", "-t", "e2e", "#{alternate_on}"}).Output.starts_with("1");
}

int TmuxSession::PanePid() {
    // This is the process tmux started in the pane, the wrapper shell, not the command running
    // under it. No output gives 0.
    return std::atoi(RunTmux(socket_, {"display", "-p", "-t", "e2e", "#{pane_pid}"}).Output.c_str());
}

bool TmuxSession::WaitForText(const std::string& needle, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&](const CapturedScreen& screen) { return screen.AllText().find(needle) != std::string::npos; },
        timeout);
}

bool TmuxSession::WaitFor(const std::function<bool(const CapturedScreen&)>& condition,
                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The condition is tested before the clock, so even a zero timeout gets one look at the
        // screen.
        if (condition(Capture())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The file is opened anew each round, since it appears only once the command has ended.
        // Until then the open fails and the loop goes on.
        std::ifstream status(statusFile_);
        int code = -1;
        if (status && status >> code) return code;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// Asks the shell to look tmux up on the PATH, as execvp does later, so tests can check before
// starting a session.
bool TmuxAvailable() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }
