// The DOS command end to end: velk in a real terminal, a real shell as COMSPEC.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class CommandInTerminal : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (access(GetParam().c_str(), X_OK) != 0) GTEST_SKIP() << GetParam() << " is not installed";
        drive_.Make("one/a.txt", "content of a\n");
        drive_.Make("z.txt", "content of z\n");
    }

    std::unique_ptr<TmuxSession> Start() {
        auto session = std::make_unique<TmuxSession>(
            BinaryPath("velk") + " '*.TXT'",
            std::map<std::string, std::string>{{"VELK_DRIVES", drive_.Setting("C=@")},
                                               {"COMSPEC", GetParam()}},
            root_.string());
        EXPECT_TRUE(session->WaitForText("z.txt"));
        return session;
    }

    static void Prompt(TmuxSession& session, const std::string& command) {
        session.SendKeys("Enter");
        ASSERT_TRUE(session.WaitForText("ENTER DOS COMMAND:"));
        session.SendText(command);
        session.SendKeys("Enter");
    }

    ScratchFolder drive_{"velk-terminal"};
    const fs::path& root_ = drive_.Root();
};

std::string Text(const CapturedScreen& screen) {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += screen.Text(row) + "\n";
    return text;
}

const std::string ReturnText = "Press any key to return to VELK...";

TEST_P(CommandInTerminal, ShowsTheRunAndItsOutputAndGoesBack) {
    auto session = Start();
    // Sorted by name, a.txt is the first entry and carries the bar: tag it.
    session->SendText("S");
    session->SendText(" ");
    Prompt(*session, "cat ~");
    ASSERT_TRUE(session->WaitForText(ReturnText));

    const CapturedScreen screen = session->Capture();
    SCOPED_TRACE(Text(screen));
    EXPECT_EQ(screen.Text(1).substr(0, 22), "EXECUTING:  cat a.txt ");
    EXPECT_EQ(screen.Text(3).substr(0, 12), "content of a");
    // cat left the cursor at the start of row 4; the notice follows on the next line.
    EXPECT_EQ(screen.Text(5).substr(0, 23 + ReturnText.size()), std::string(23, ' ') + ReturnText);

    session->SendKeys("Space");
    ASSERT_TRUE(session->WaitForText("FUNCTIONS"));
    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
}

TEST_P(CommandInTerminal, CtrlCStopsTheChildOnly) {
    auto session = Start();
    // The quotes keep the words of the command line apart from the output it gives.
    Prompt(*session, "echo sta''rted; sleep 300; echo fin''ished");
    ASSERT_TRUE(session->WaitForText("started"));
    session->SendKeys("C-c");
    // Far sooner than the sleep would end by itself.
    ASSERT_TRUE(session->WaitForText(ReturnText, 60s)) << Text(session->Capture());
    const CapturedScreen screen = session->Capture();
    SCOPED_TRACE(Text(screen));
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.Text(row).find("finished"), std::string::npos);

    session->SendKeys("Space");
    ASSERT_TRUE(session->WaitForText("FUNCTIONS"));
    session->SendKeys("Escape");
    EXPECT_EQ(session->WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shells, CommandInTerminal, ::testing::Values("/bin/dash", "/bin/bash"),
                         [](const auto& info) { return info.param == "/bin/dash" ? "Dash" : "Bash"; });

}  // namespace
