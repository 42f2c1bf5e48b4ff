// What the program sends a real terminal, byte for byte (a pseudo-terminal read by the
// test): the control bytes of a viewed file and of file names go through the screen as
// their glyphs, so none of them (a BEL, an escape) ever reaches the terminal raw.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace std::chrono_literals;

// Reads what the terminal end has for up to `wait`.
void ReadFor(int master, std::string& into, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd polled{master, POLLIN, 0};
        if (poll(&polled, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count <= 0) return;
        into.append(buffer, static_cast<std::size_t>(count));
    }
}

// Runs velk on the drive with the pattern, typing each key after a pause; everything the
// program wrote to its terminal.
std::string TerminalBytes(const std::string& drive, const std::string& pattern,
                          const std::vector<std::string>& keys, int* status) {
    int master = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return {};
    if (child == 0) {
        setenv("VELK_DRIVES", ("C=" + drive).c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TERM", "xterm-256color", 1);
        const std::string path = BinaryPath("velk");
        execl(path.c_str(), path.c_str(), pattern.c_str(), "C", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string bytes;
    ReadFor(master, bytes, 800ms);
    for (const std::string& key : keys) {
        if (write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
        ReadFor(master, bytes, 400ms);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (waitpid(child, status, WNOHANG) == child) break;
        ReadFor(master, bytes, 50ms);
        if (attempt == 99) {
            kill(child, SIGKILL);
            waitpid(child, status, 0);
        }
    }
    ReadFor(master, bytes, 50ms);
    close(master);
    return bytes;
}

}  // namespace

TEST(TerminalBytes, ABellInAViewedFileOrANameIsAGlyphNeverTheTerminalsBell) {
    ScratchFolder drive("velk-bytes");
    drive.Make("ring\x07me.txt", "one\x07two\x07\r\nescape \x1b[2J here\r\n");
    int status = -1;
    const std::string bytes = TerminalBytes(drive.Root().string(), "*.TXT", {"V", "\x1b", "\x1b"}, &status);
    ASSERT_TRUE(WIFEXITED(status)) << "the program did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(bytes.find("one\xE2\x80\xA2two\xE2\x80\xA2"), std::string::npos)
        << "the file's BEL as its glyph •";
    EXPECT_NE(bytes.find("escape \xE2\x86\x90[2J here"), std::string::npos)
        << "the file's escape as its glyph ←";
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\x07'), 0) << "a raw BEL reached the terminal";
    // The only escapes are the program's own: none is followed by the file's "[2J here".
    EXPECT_EQ(bytes.find("\x1b[2J here"), std::string::npos);
}
