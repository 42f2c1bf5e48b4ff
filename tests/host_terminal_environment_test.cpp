// What the environment says about the terminal (locale, colours, TERM and its terminfo
// entry), and output to a file that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/terminal.hpp"

using namespace platform;

namespace {

TEST(HostTerminalEnvironment, SettingsFromTheEnvironment) {
    EXPECT_TRUE(LocaleIsUtf8(nullptr, nullptr, "en_US.UTF-8"));
    EXPECT_TRUE(LocaleIsUtf8("C.utf8", nullptr, "C"));
    EXPECT_FALSE(LocaleIsUtf8("C", nullptr, "en_US.UTF-8")) << "LC_ALL decides first";
    EXPECT_FALSE(LocaleIsUtf8(nullptr, nullptr, nullptr));
    EXPECT_TRUE(LocaleIsUtf8("", "de_DE.UTF-8", nullptr));
    EXPECT_TRUE(TerminalHasColour("xterm-256color"));
    EXPECT_TRUE(TerminalHasColour("linux"));
    EXPECT_FALSE(TerminalHasColour("vt100"));
    EXPECT_FALSE(TerminalHasColour("xterm-mono"));
    EXPECT_FALSE(TerminalHasColour("dumb"));
    EXPECT_FALSE(TerminalHasColour(nullptr));
    EXPECT_TRUE(ColourTermIsTrueColor("truecolor"));
    EXPECT_TRUE(ColourTermIsTrueColor("24bit"));
    EXPECT_FALSE(ColourTermIsTrueColor("yes"));
}

// Output to a file that takes no more: the failure is kept for the end to report, and it
// is no break (nothing is read from a file).
TEST(HostTerminalPipe, AWriteThatFailsOnAFileIsKeptNotABreak) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int ends[2] = {fds[0], full};
    ClearBreak();
    {
        HostTerminalOptions options;
        options.InputFd = ends[0];
        options.OutputFd = ends[1];
        options.InstallSignalHandlers = false;
        HostTerminal terminal(options);
        EXPECT_EQ(terminal.OutputError(), 0);
        terminal.LineWrite("usage\r\n", 0x07);
        terminal.Shutdown();
        EXPECT_EQ(terminal.OutputError(), ENOSPC);
        EXPECT_FALSE(BreakPending());
    }
    close(full);
    close(fds[0]);
    close(fds[1]);
}

// TERM decides whether the full screen can be had: not set, dumb, or a terminfo entry
// without cursor addressing rule it out; an entry with it, or a type the database does
// not know, does not.
TEST(HostTerminalEnvironment, TermWithoutCursorAddressingIsRefused) {
    char folder[] = "/tmp/velk-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    // Compiled entries of the legacy format: no booleans or numbers, 11 strings, cup
    // (the eleventh) absent or pointing at "\E[%i%p1%d;%p2%dH".
    const auto entry = [](const std::string& names, bool cursorAddressing) {
        const std::string cup = "\x1b[%i%p1%d;%p2%dH";
        const int table = cursorAddressing ? static_cast<int>(cup.size()) + 1 : 0;
        std::string bytes = {'\x1a', '\x01'};
        for (const int size : {static_cast<int>(names.size()) + 1, 0, 0, 11, table}) {
            bytes += static_cast<char>(size & 0xFF);
            bytes += static_cast<char>(size >> 8);
        }
        bytes += names + '\0';
        if ((names.size() + 1) % 2 != 0) bytes += '\0';
        for (int i = 0; i < 10; ++i) bytes += "\xff\xff";
        bytes += cursorAddressing ? std::string("\0\0", 2) : std::string("\xff\xff");
        if (cursorAddressing) bytes += cup + '\0';
        return bytes;
    };
    mkdir((root + "/n").c_str(), 0755);
    mkdir((root + "/7a").c_str(), 0755);
    FILE* withCup = fopen((root + "/n/nicecursor").c_str(), "wb");
    FILE* without = fopen((root + "/7a/zcursorless").c_str(), "wb");
    ASSERT_TRUE(withCup != nullptr && without != nullptr);
    const std::string a = entry("nicecursor|test", true), b = entry("zcursorless|test", false);
    fwrite(a.data(), 1, a.size(), withCup);
    fwrite(b.data(), 1, b.size(), without);
    fclose(withCup);
    fclose(without);
    const char* saved = getenv("TERMINFO");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("TERMINFO", root.c_str(), 1);
    EXPECT_EQ(TermRefusal("nicecursor"), "");
    EXPECT_NE(TermRefusal("zcursorless"), "") << "found under the hexadecimal folder name";
    EXPECT_NE(TermRefusal("zcursorless").find("TERM=zcursorless"), std::string::npos);
    EXPECT_NE(TermRefusal("dumb"), "");
    EXPECT_NE(TermRefusal(nullptr).find("TERM is not set"), std::string::npos);
    EXPECT_NE(TermRefusal(""), "");
    EXPECT_EQ(TermRefusal("velk-no-such-terminal"), "")
        << "an unknown type is given the benefit of the doubt";
    EXPECT_EQ(TermRefusal("../n/nicecursor"), "") << "not a path into the database";
    if (before) {
        setenv("TERMINFO", before->c_str(), 1);
    } else {
        unsetenv("TERMINFO");
    }
    for (const char* file : {"/n/nicecursor", "/7a/zcursorless", "/n", "/7a", ""})
        remove((root + file).c_str());
}

}  // namespace
