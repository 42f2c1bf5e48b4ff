// Measures the terminal side's output on a pseudo-terminal: bytes sent for a full render
// and for a one-cell render, and how often the terminal is written during a burst of
// status writes through the console library; and the renderer's time for a full render
// of a screen of ASCII text against one full of CJK characters (two columns each, every
// one followed by a cursor placed anew). Prints the figures; bench/render_stats.sh runs
// it. Not part of the test suite.
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/console/console_library.hpp"
#include "platform/console/host_characters.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/renderer.hpp"

namespace {

struct RenderFigures {
    double MicrosecondsPerRender = 0;
    std::size_t Bytes = 0;
};

// Full renders (the picture forgotten each time) of the screen, timed.
RenderFigures TimeFullRenders(const platform::ScreenImage& screen, const platform::HostPlane& host) {
    constexpr int Rounds = 2000;
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Rounds; ++i) {
        platform::TerminalPicture picture;
        bytes =
            platform::RenderScreen(picture, screen, host, 3, platform::CursorState{1, 1, 0x2607}, {}).size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds * 1e6 / Rounds, bytes};
}

void CompareAsciiAndCjk() {
    platform::ScreenImage ascii{};
    platform::ScreenImage cjk{};
    platform::HostPlane none{};
    platform::HostPlane wide{};
    const char* const characters[] = {"日", "本", "語", "世", "界", "漢", "字", "文"};
    for (int row = 1; row <= platform::ScreenRows; ++row) {
        for (int column = 1; column <= platform::ScreenColumns; ++column) {
            const std::size_t index = platform::CellOffset(column, row);
            ascii[index] = static_cast<std::uint8_t>('a' + (column + row) % 26);
            ascii[index + 1] = cjk[index + 1] = static_cast<std::uint8_t>(0x1F + row % 3);
            cjk[index] = '?';
            if (column % 2 == 1) {
                wide[platform::CellIndex(column, row)] =
                    platform::RegisterHostCharacter(characters[(column / 2 + row) % 8], 2);
            } else {
                wide[platform::CellIndex(column, row)] = platform::WideRightHalf;
            }
        }
    }
    const RenderFigures a = TimeFullRenders(ascii, none);
    const RenderFigures c = TimeFullRenders(cjk, wide);
    std::printf("full render, ASCII screen: %.1f us, %zu bytes\n", a.MicrosecondsPerRender, a.Bytes);
    std::printf("full render, CJK screen (1000 wide characters): %.1f us, %zu bytes (%.2fx the time)\n",
                c.MicrosecondsPerRender, c.Bytes, c.MicrosecondsPerRender / a.MicrosecondsPerRender);
}

}  // namespace

int main(int argc, char** argv) {
    const long statusWrites = argc > 1 ? std::stol(argv[1]) : 100000;
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Drains what the terminal writes, as a terminal emulator would.
    std::atomic<bool> stop{false};
    std::atomic<long> drained{0};
    std::thread reader([&] {
        char buffer[65536];
        while (!stop) {
            const ssize_t count = read(master, buffer, sizeof buffer);
            if (count <= 0) break;
            drained += count;
        }
    });

    platform::HostTerminalOptions options;
    options.InputFd = slave;
    options.OutputFd = slave;
    options.InstallSignalHandlers = false;
    options.CursorReportTimeoutMs = 1;
    auto owned = std::make_unique<platform::HostTerminal>(options);
    platform::HostTerminal* terminal = owned.get();
    platform::InstallTerminal(std::move(owned));
    platform::ConsoleStart();
    platform::BeginFullScreen(3);

    // A full render of a busy screen: every cell a box-drawing or letter glyph in colour.
    const auto screen = platform::ScreenMemoryAt(0xB800);
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0xC4 : 'a' + (i / 2) % 26);
        screen[i + 1] = static_cast<std::uint8_t>(0x1F + (i / 160) % 3);
    }
    terminal->Invalidate();
    long before = terminal->Stats().Bytes;
    platform::DelayMs(0);  // an urgent refresh
    const long fullBytes = terminal->Stats().Bytes - before;

    before = terminal->Stats().Bytes;
    platform::MoveCursor(40, 12);
    platform::WriteText("X");
    platform::DelayMs(0);
    const long oneCellBytes = terminal->Stats().Bytes - before;

    // The walk's status panel: a counter and a directory name, written over and over.
    const long writesBefore = terminal->Stats().Writes;
    const long rendersBefore = terminal->Stats().Renders;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < statusWrites; ++i) {
        platform::MoveCursor(20, 3);
        platform::WriteText(std::to_string(i));
        platform::MoveCursor(3, 5);
        platform::WriteText(i % 2 ? "C:\\WORK\\SOURCES      " : "C:\\GAMES\\SAVES       ");
    }
    platform::DelayMs(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long burstWrites = terminal->Stats().Writes - writesBefore;
    const long burstRenders = terminal->Stats().Renders - rendersBefore;

    platform::ActiveTerminal().Shutdown();
    std::printf("full render: %ld bytes\n", fullBytes);
    std::printf("one-cell render: %ld bytes\n", oneCellBytes);
    std::printf("burst of %ld status writes (%ld console writes): %ld terminal writes, %ld renders, %.3f s\n",
                statusWrites, statusWrites * 2, burstWrites, burstRenders, seconds);
    stop = true;
    close(slave);
    close(master);
    reader.join();
    CompareAsciiAndCjk();
    return 0;
}
