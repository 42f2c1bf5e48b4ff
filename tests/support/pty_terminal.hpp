// A pseudo-terminal with a terminal emulator (libvterm) at its far end that answers the
// terminal's questions, for the tests of the real terminal.
#pragma once

#ifdef VELK_HAVE_VTERM

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal.hpp"
#include "support/vterm_screen.hpp"

inline platform::ScreenImage Filled(std::uint8_t c, std::uint8_t attribute) {
    platform::ScreenImage screen{};
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = c;
        screen[i + 1] = attribute;
    }
    return screen;
}

// A pseudo-terminal with libvterm at the far end, answering cursor position requests.
class PtyTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        // A child started by a test must not hold the pty open after the test is over.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        reader_ = std::thread([this] {
            // The tests' break signals are for the terminal's signal thread, as in the
            // program, where every other thread blocks them.
            sigset_t breaks;
            sigemptyset(&breaks);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&breaks, signal);
            pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
            char buffer[8192];
            while (!stop_) {
                const ssize_t count = read(master_, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR) continue;  // another signal, handled on this thread
                if (count <= 0) break;
                screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(count)));
                const std::string answers = screen_.TakeAnswers();
                if (!answers.empty()) [[maybe_unused]]
                    auto ignored = write(master_, answers.data(), answers.size());
                received_ += count;
            }
        });
    }
    void TearDown() override {
        terminal_.reset();
        if (inUse_ != nullptr) platform::InstallTerminal(nullptr);
        inUse_ = nullptr;
        stop_ = true;
        if (slave_ >= 0) close(slave_);
        if (reader_.joinable()) {
            // Wake the reader: closing the slave makes its read fail.
            reader_.join();
        }
        close(master_);
    }
    platform::HostTerminal& Start(int intervalMs = 1'000'000) {
        platform::HostTerminalOptions options;
        options.InputFd = slave_;
        options.OutputFd = slave_;
        options.InstallSignalHandlers = false;
        options.CursorReportTimeoutMs = 2000;  // the emulator answers at once
        options.MinimumWriteIntervalMs = intervalMs;
        terminal_ = std::make_unique<platform::HostTerminal>(options);
        return *terminal_;
    }
    // Installed as the terminal in use, as the program's own is: the pacing hooks of the
    // DOS services reach it.
    platform::HostTerminal& StartInUse(int intervalMs) {
        platform::HostTerminal& terminal = Start(intervalMs);
        platform::InstallTerminal(std::move(terminal_));
        inUse_ = &terminal;
        return terminal;
    }
    // The terminal in use in full screen, with a blank screen sent and then a change (mark
    // in the first cell) that the pacing holds back, unless the interval is already over.
    void HoldBackAChange(int intervalMs, char mark) {
        platform::HostTerminal& terminal = StartInUse(intervalMs);
        ASSERT_TRUE(terminal.EnterFullScreen());
        platform::ScreenImage screen = Filled(' ', 0x07);
        terminal.Present(screen, 3, platform::CursorState{}, true);
        screen[0] = static_cast<std::uint8_t>(mark);
        terminal.Present(screen, 3, platform::CursorState{}, false);
    }
    // Waits until the emulator has read everything the terminal wrote.
    void Settle() {
        const platform::HostTerminal* terminal = terminal_ ? terminal_.get() : inUse_;
        const long written = terminal != nullptr ? terminal->Stats().Bytes : 0;
        for (int i = 0; i < 2000 && received_ < written + base_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Feed(const std::string& bytes) {
        base_ += static_cast<long>(bytes.size());
        [[maybe_unused]] auto ignored = write(slave_, bytes.data(), bytes.size());
        Settle();
    }

    int master_ = -1, slave_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long> received_{0};
    long base_ = 0;
    VtermScreen screen_;
    std::thread reader_;
    std::unique_ptr<platform::HostTerminal> terminal_;
    platform::HostTerminal* inUse_ = nullptr;  // owned by the terminal registry
};

#endif
