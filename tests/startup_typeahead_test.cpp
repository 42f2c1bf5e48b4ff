// Keys typed while the program starts (a fast typist, keys typed ahead, a paste), on a
// pseudo-terminal whose far end is the test itself: from the first cursor question on,
// the terminal is never given back to its normal mode before full-screen mode, nothing
// typed shows on the main screen, and every key reaches the program as typed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view AskPosition = "\x1b[6n";
constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view AtTheTopLeft = "\x1b[1;1R";

// The far end of the program's terminal: what it wrote, its cursor questions answered
// (the first one only when the test says so).
class FarEnd {
public:
    explicit FarEnd(int master) : master_(master) {}
    // Reads what is there, waiting up to `wait`; answers the questions not yet answered.
    void Read(std::chrono::milliseconds wait) {
        pollfd polled{master_, POLLIN, 0};
        if (poll(&polled, 1, static_cast<int>(wait.count())) > 0) {
            char buffer[4096];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count > 0) Output.append(buffer, static_cast<std::size_t>(count));
        }
        Answer();
    }
    bool ReadUntil(std::string_view text, Clock::time_point deadline) {
        while (Output.find(text) == std::string::npos && Clock::now() < deadline) Read(20ms);
        return Output.find(text) != std::string::npos;
    }
    // The first question answered by the test itself; the later ones from now on.
    void AnswerTheFirst() {
        Write(AtTheTopLeft);
        answeredUpTo_ = Output.find(AskPosition) + AskPosition.size();
    }
    void StartAnswering() {
        answering_ = true;
        Answer();
    }
    void Write(std::string_view bytes) const {
        [[maybe_unused]] const ssize_t ignored = write(master_, bytes.data(), bytes.size());
    }

    std::string Output;

private:
    void Answer() {
        if (!answering_) return;
        for (std::size_t at = Output.find(AskPosition, answeredUpTo_); at != std::string::npos;
             at = Output.find(AskPosition, answeredUpTo_)) {
            Write(AtTheTopLeft);
            answeredUpTo_ = at + AskPosition.size();
        }
    }

    int master_;
    bool answering_ = false;
    std::size_t answeredUpTo_ = 0;
};

bool Cooked(const termios& mode) {
    return (mode.c_lflag & (ECHO | ICANON)) != 0 || (mode.c_iflag & ICRNL) != 0;
}

}  // namespace

TEST(StartupTypeahead, KeysTypedAfterTheFirstAnswerAreNeitherEchoedNorChanged) {
    ScratchFolder folder("velk-typeahead");
    folder.Make("c/a.txt", "text");
    const std::string here = folder.Host("c");  // the current directory, on drive C
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    ASSERT_TRUE(Cooked(found));
    const std::string drives = folder.Setting("C=@/c");
    const std::string program = BinaryPath("velk");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(master);
        if (login_tty(slave) != 0 || chdir(here.c_str()) != 0) _exit(127);
        setenv("VELK_DRIVES", drives.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TERM", "xterm-256color", 1);
        execl(program.c_str(), program.c_str(), "*.TXT", "C", static_cast<char*>(nullptr));
        _exit(127);
    }
    FarEnd terminal(master);
    const auto deadline = Clock::now() + 10s;
    ASSERT_TRUE(terminal.ReadUntil(AskPosition, deadline)) << "the start asked nothing";
    terminal.AnswerTheFirst();
    // From the answer until full-screen mode begins: the terminal's mode, watched closely.
    bool givenBack = false;
    while (!givenBack && terminal.Output.find(EnterAlternateScreen) == std::string::npos &&
           Clock::now() < deadline) {
        termios mode{};
        givenBack = tcgetattr(slave, &mode) == 0 && Cooked(mode);
        terminal.Read(0ms);
    }
    // A dump to a name typed at once, the way a user who knows the keys does.
    const std::string typed = "Dtyped.lst\r";
    terminal.Write(typed);
    terminal.StartAnswering();
    const std::filesystem::path dump = std::filesystem::path(here) / "typed.lst";
    while (!std::filesystem::exists(dump) && Clock::now() < deadline) terminal.Read(20ms);
    terminal.Read(200ms);
    terminal.Write("\x1b");
    int status = -1;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (Clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        terminal.Read(20ms);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    close(slave);
    close(master);

    EXPECT_FALSE(givenBack) << "the terminal was in its normal mode between the two questions";
    EXPECT_EQ(terminal.Output.find(typed.substr(0, typed.size() - 1)), std::string::npos)
        << "the keys were echoed";
    EXPECT_TRUE(std::filesystem::exists(dump)) << "the typed name, ended by Enter, was not taken";
    ASSERT_TRUE(WIFEXITED(status)) << "the program did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, found.c_cc, sizeof after.c_cc), 0);
}
