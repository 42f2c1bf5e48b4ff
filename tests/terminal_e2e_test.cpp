// The terminal side end to end: the console probe in a real terminal (tmux, 80x25).
// Glyphs and attributes read back cell by cell, key sequences typed and the PC codes
// read off the screen, the exit code, and the main screen after every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/renderer.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace {

// Builds the shell line a session runs. The echo comes first, so MAIN SCREEN stands on row 1 of
// the main screen before the probe takes the terminal over; the tests look for it there
// afterwards. Probe("7") gives the echo, the probe's path and " 7"; an empty argument adds no
// trailing space.
std::string Probe(const std::string& arguments = "") {
    return "echo MAIN SCREEN; " + BinaryPath("tests/console_probe") +
           (arguments.empty() ? "" : " " + arguments);
}

// The expected glyph comes from the platform's own CP437 table, so the comparison checks how a
// byte reaches the terminal, not whether the table is right. Byte 0x41 gives "A", byte 0x82 the
// two UTF-8 bytes of é.
std::string GlyphText(std::uint8_t byte) {
    std::string text;
    platform::AppendUtf8(text, platform::Cp437ToUnicode(byte));
    return text;
}

class TerminalEndToEnd : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the bodies can start a session without
    // asking for tmux again.
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    }
};

// The probe with its tables painted, in a session of its own.
struct RunningProbe {
    explicit RunningProbe(const std::string& arguments = "",
                          std::map<std::string, std::string> environment = {})
        : Session(Probe(arguments), environment) {
        // Fatal gtest assertions cannot stand in a constructor, so the outcome of the wait is kept
        // in Ready, and a test has to assert it before it trusts a capture.
        Ready = Session.WaitForText("K0=0");
    }
    TmuxSession Session;
    bool Ready = false;
};

}  // namespace

TEST_F(TerminalEndToEnd, EveryGlyphAndColourAttributeShowsCellByCell) {
    // The expected cells are the same with and without truecolor: whichever colours are sent, they
    // must read back as the same PC attribute.
    for (const char* colourTerm : {"", "truecolor"}) {
        SCOPED_TRACE(std::string("COLORTERM=") + colourTerm);
        RunningProbe probe("3", {{"COLORTERM", colourTerm}});
        ASSERT_TRUE(probe.Ready) << probe.Session.Capture().AllText();
        // One capture serves all 512 comparisons, so they look at the same moment.
        const CapturedScreen screen = probe.Session.Capture();
        int faults = 0;
        for (int row = 1; row <= 16; ++row) {
            // The limit keeps a broken table from flooding the log. It is tested before each
            // column, and a column can add two faults, so at most six are reported for each
            // COLORTERM value.
            for (int column = 0; column < 16 && faults < 5; ++column) {
                // The table has 16 bytes to a row: row 5, column 1 is 4 * 16 + 1 = 65, the letter
                // A. The attribute samples use the same layout 20 cells further right, so
                // attribute 0x1F is read from Rows[1][35].
                const auto byte = static_cast<std::uint8_t>((row - 1) * 16 + column);
                const TerminalCell& glyph =
                    screen.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)];
                if (glyph.Glyph != GlyphText(byte) || glyph.Attribute != 0x07) {
                    ++faults;
                    ADD_FAILURE() << "glyph " << int(byte) << " shows as '" << glyph.Glyph << "' attr "
                                  << int(glyph.Attribute);
                }
                const TerminalCell& sample =
                    screen.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(20 + column)];
                if (sample.Glyph != "A" || sample.Attribute != byte) {
                    ++faults;
                    ADD_FAILURE() << "attribute " << int(byte) << " reads back as " << int(sample.Attribute);
                }
            }
        }
    }
}

TEST_F(TerminalEndToEnd, MonochromeModeShowsTheAdaptersLook) {
    RunningProbe probe("7");
    ASSERT_TRUE(probe.Ready) << probe.Session.Capture().AllText();
    const CapturedScreen screen = probe.Session.Capture();
    EXPECT_NE(screen.Text(18).find("probe mode 7"), std::string::npos);
    int faults = 0;
    for (int attribute = 0; attribute < 256 && faults < 5; ++attribute) {
        const TerminalCell& cell = screen.Rows[static_cast<std::size_t>(attribute / 16)]
                                              [static_cast<std::size_t>(20 + attribute % 16)];
        // The expected look comes from the renderer's own rule for mode 7; the test checks that
        // the terminal really shows it. Only bold, underline, reverse and blink are compared, not
        // colours.
        const platform::Rendition want =
            platform::RenditionFor(static_cast<std::uint8_t>(attribute), 7, false);
        // An attribute invisible in monochrome must read back as a blank, though its cell is still
        // compared for the four flags.
        const std::string wantGlyph =
            platform::InvisibleInMono(static_cast<std::uint8_t>(attribute)) ? " " : "A";
        if (cell.Glyph != wantGlyph || cell.Bold != want.Bold || cell.Underline != want.Underline ||
            cell.Reverse != want.Reverse || cell.Blink != want.Blink) {
            ++faults;
            ADD_FAILURE() << "attribute " << attribute << ": '" << cell.Glyph << "' bold " << cell.Bold
                          << " underline " << cell.Underline << " reverse " << cell.Reverse << " blink "
                          << cell.Blink;
        }
    }
}

TEST_F(TerminalEndToEnd, KeysArriveAsPcCodes) {
    RunningProbe probe;
    ASSERT_TRUE(probe.Ready) << probe.Session.Capture().AllText();
    // Literal chooses the way in: true types the bytes of TmuxKey as they are, false has tmux
    // translate a key name. Shown is the code the probe prints, with "0," before the scan code of
    // an extended key.
    struct KeyCase {
        std::string TmuxKey;
        bool Literal;
        std::string Shown;
    };
    // In the two modified-key sequences 5 stands for Ctrl, and the other number is the character:
    // 118 is v, and Ctrl+V is 118 & 31 = 22; 105 is i, which gives 9 in the same way.
    const std::vector<KeyCase> keys = {
        {"Up", false, "0,72"},
        {"Down", false, "0,80"},
        {"Left", false, "0,75"},
        {"Right", false, "0,77"},
        {"Home", false, "0,71"},
        {"End", false, "0,79"},
        {"PPage", false, "0,73"},
        {"NPage", false, "0,81"},
        {"IC", false, "0,82"},
        {"DC", false, "0,83"},
        {"F1", false, "0,59"},
        {"F2", false, "0,60"},
        {"F3", false, "0,61"},
        {"F4", false, "0,62"},
        {"F5", false, "0,63"},
        {"F6", false, "0,64"},
        {"F7", false, "0,65"},
        {"F8", false, "0,66"},
        {"F9", false, "0,67"},
        {"F10", false, "0,68"},
        {"Enter", false, "13"},
        {"BSpace", false, "8"},
        {"Tab", false, "9"},
        {"C-a", false, "1"},
        {"C-z", false, "26"},
        {"C-\\", false, "28"},
        {"Escape", false, "27"},
        {"x", true, "120"},
        {"\xc3\xa9", true, "130"},      // é
        {"\xe2\x82\xac", true, "0,0"},  // € has no CP437 form: a key only the prompts take
        {"Z", true, "90"},
        // A terminal left in modifyOtherKeys mode 2, one asked for CSI u; Alt+Shift+O and
        // Alt+[ alone, which look like the start of a sequence until the wait is over.
        {"\x1b[27;5;118~", true, "22"},
        {"\x1b[105;5u", true, "9"},
        {"\x1bO", true, "79"},
        {"\x1b[", true, "91"},
    };
    // The probe starts at K0, so the first key must show as K1. The running number keeps an
    // earlier key's answer from passing for the current one.
    int count = 0;
    for (const KeyCase& key : keys) {
        if (key.Literal) {
            probe.Session.SendText(key.TmuxKey);
        } else {
            probe.Session.SendKeys(key.TmuxKey);
        }
        if (key.Shown.empty()) continue;
        const std::string expected = "K" + std::to_string(++count) + "=" + key.Shown;
        // Waiting for each answer before the next key also keeps Escape apart from the x after it;
        // sent together they could be read as Alt+x. A miss does not end the loop, but a key that
        // never arrives would put all later numbers out of step.
        EXPECT_TRUE(probe.Session.WaitForText(expected, std::chrono::seconds(5)))
            << key.TmuxKey << ": expected " << expected << ", row 20 shows '"
            << probe.Session.Capture().Text(20) << "'";
    }
    probe.Session.SendText("q");
    EXPECT_EQ(probe.Session.WaitForExit(), 0);
}

TEST_F(TerminalEndToEnd, LeavingGivesTheMainScreenBack) {
    TmuxSession session(Probe("lines"));
    ASSERT_TRUE(session.WaitForText("K0=0")) << session.Capture().AllText();
    // A single Escape is an ordinary key to the probe, which goes on after it in
    // KeysArriveAsPcCodes; here two in a row must end it with 0.
    session.SendKeys("Escape");
    session.SendKeys("Escape");
    ASSERT_EQ(session.WaitForExit(), 0);
    const CapturedScreen screen = session.Capture();
    // The echo took row 1, so the probe's line output starts on row 2. The blank after that 2 in
    // the expected text rules out a number such as 20.
    EXPECT_EQ(screen.Text(1).substr(0, 11), "MAIN SCREEN");
    // The start row came from the terminal's cursor position report.
    EXPECT_EQ(screen.Text(2).substr(0, 31), "probe line output, start row 2 ");
    EXPECT_EQ(screen.Text(3).substr(0, 10), "probe done");
    EXPECT_EQ(screen.AllText().find("K0="), std::string::npos) << screen.AllText();
    EXPECT_TRUE(screen.CursorVisible);
}

TEST_F(TerminalEndToEnd, CtrlCEndsWith255AndLeavesTheLastScreenOnTheMainScreen) {
    // The signal of a plain terminal, and the sequence of one left in modifyOtherKeys mode 2.
    for (const bool asSequence : {false, true}) {
        SCOPED_TRACE(asSequence ? "CSI 27;5;99~" : "C-c");
        RunningProbe probe;
        ASSERT_TRUE(probe.Ready) << probe.Session.Capture().AllText();
        // A key before the end changes the screen, so K1=0,80 later proves that the latest state
        // was printed, not the first one painted.
        probe.Session.SendKeys("Down");
        ASSERT_TRUE(probe.Session.WaitForText("K1=0,80"));
        if (asSequence) {
            probe.Session.SendText("\x1b[27;5;99~");
        } else {
            probe.Session.SendKeys("C-c");
        }
        // The probe ends with a code of its own: death by SIGINT would show as 128 + 2 = 130.
        EXPECT_EQ(probe.Session.WaitForExit(), 255);
        const CapturedScreen screen = probe.Session.Capture();
        EXPECT_EQ(screen.Text(1).substr(0, 11), "MAIN SCREEN");
        // The emulated screen printed below the shell's line, as it stays on a DOS display.
        EXPECT_NE(screen.Text(5).find("0123456789"), std::string::npos) << screen.AllText();
        // The opposite of leaving by Escape, where no K text may remain on the main screen.
        EXPECT_NE(screen.AllText().find("K1=0,80"), std::string::npos) << screen.AllText();
        EXPECT_TRUE(screen.CursorVisible);
    }
}

TEST_F(TerminalEndToEnd, AFaultOrQuitSignalRestoresTheTerminal) {
    // A stack overflow leaves no stack to handle its fault on but the handlers' own.
    for (const auto& [argument, signal] :
         {std::pair{"crash", SIGSEGV}, std::pair{"quit", SIGQUIT}, std::pair{"overflow", SIGSEGV}}) {
        SCOPED_TRACE(argument);
        RunningProbe probe(argument);
        ASSERT_TRUE(probe.Ready) << probe.Session.Capture().AllText();
        // The key sets off the fault or signal, so it comes only once the tables are painted and
        // the terminal is in the probe's hands.
        probe.Session.SendText("x");
        // On Linux 139 for SIGSEGV and 131 for SIGQUIT: restoring the terminal must not turn the
        // death into an ordinary exit.
        EXPECT_EQ(probe.Session.WaitForExit(), 128 + signal);  // ended by the signal
        const CapturedScreen screen = probe.Session.Capture();
        EXPECT_EQ(screen.Text(1).substr(0, 11), "MAIN SCREEN");
        EXPECT_EQ(screen.AllText().find("K0="), std::string::npos) << "still on the alternate screen";
        EXPECT_TRUE(screen.CursorVisible);
    }
}

TEST_F(TerminalEndToEnd, TooSmallTerminalShowsANoticeUntilResized) {
    RunningProbe probe;
    ASSERT_TRUE(probe.Ready) << probe.Session.Capture().AllText();
    // Below 80x25 in both directions; the later 100x30 is larger than needed in both.
    probe.Session.Resize(70, 20);
    EXPECT_TRUE(probe.Session.WaitForText("at least 80 columns")) << probe.Session.Capture().AllText();
    probe.Session.Resize(100, 30);
    // The count must still be K0: neither resize may arrive as a key.
    EXPECT_TRUE(probe.Session.WaitForText("K0=0")) << probe.Session.Capture().AllText();
    const CapturedScreen screen = probe.Session.Capture();
    EXPECT_EQ(screen.Text(1).substr(0, 1), " ");
    // Row 3 of the glyph table starts at byte 32, so !"#$ are bytes 33 to 36. Finding them there
    // shows that the picture still begins on the terminal's top row.
    EXPECT_NE(screen.Text(3).find("!\"#$"), std::string::npos);
    probe.Session.SendText("q");
    EXPECT_EQ(probe.Session.WaitForExit(), 0);
}

// Uses no fixture, since it needs a pipe and not tmux, and so runs where the other tests are
// skipped.
TEST(TerminalNotATerminal, LineOutputIsPipedAndFullScreenIsRefused) {
    // Standard error joins the pipe, so the refusal's message is caught together with the line
    // output.
    const std::string command = BinaryPath("tests/console_probe") + " lines </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose gives a wait status, not the exit code, which WEXITSTATUS takes out of it.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // With no terminal to report a cursor position the start row is 1, and the newline must follow
    // it directly.
    EXPECT_NE(output.find("probe line output, start row 1\n"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "no terminal controls into a pipe";
    EXPECT_NE(output.find("terminal"), std::string::npos) << "a one-line message says why";
}
