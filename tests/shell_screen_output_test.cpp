// WriteAt, WaitKey and MessageBox on the emulated screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console_library.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_output.hpp"
#include "support/in_process.hpp"

namespace {

class ScreenOutputTest : public ::testing::Test {
protected:
    // MonoMode is global; resetting it here works even when an ASSERT leaves the test early.
    void TearDown() override { MonoMode = false; }
};

TEST_F(ScreenOutputTest, WriteAtShowsTheLowByteOfTheAttributeAndBlinkHighlightAs143) {
    struct Case {
        std::uint16_t Attribute;
        std::uint8_t Shown;
    };
    // 0x140 loses its high byte and becomes 0x40. 237 is the exception: it is shown as 143, or
    // 0x8F, blinking bright white on black.
    const Case cases[] = {{31, 31}, {64, 64}, {0x140, 0x40}, {237, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Attribute);
        HeadlessConsole console;
        WriteAt(24, 5, c.Attribute, "SORTING...");
        const auto screen = console.Screen();
        EXPECT_EQ(TextAt(screen, 24, 5, 10), "SORTING...");
        EXPECT_TRUE(AttrsAre(screen, 24, 5, 10, c.Shown)) << Dump(screen);
        EXPECT_EQ(platform::TextAttr, c.Shown) << "the attribute stays set after the call";
    }
}

TEST_F(ScreenOutputTest, WriteAtContinuesOnTheNextRowAfterColumn80) {
    HeadlessConsole console;
    // Columns 77 to 80 take A to D; E, the fifth character, has no room left and goes to row 25,
    // column 1.
    WriteAt(24, 77, 31, "ABCDE");
    const auto screen = console.Screen();
    EXPECT_EQ(TextAt(screen, 24, 77, 4), "ABCD");
    EXPECT_EQ(CharAt(screen, 25, 1), 'E');
    EXPECT_EQ(AttrAt(screen, 25, 1), 31);
}

TEST_F(ScreenOutputTest, MessageBoxCentresOnColumn20AndErasesTheDirectoryLine) {
    struct Case {
        const char* Message;
        // The expected column is 20 minus half the length, with the half rounded down: 16
        // characters start at 12, 18 at 11, and 11 at 20 - 5 = 15.
        int Column;
        bool Mono;
        std::uint8_t Attribute;
    };
    const Case cases[] = {
        {"No Matches Found", 12, false, 4},
        {"All files removed!", 11, false, 4},
        {"No Drive Q:", 15, true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        MonoMode = c.Mono;
        HeadlessConsole console({CharKey('x')});
        WriteAt(5, 1, 14, std::string(79, '#'));
        MessageBox(c.Message);
        ASSERT_EQ(console.ScreensAtKeys().size(), 1u) << "waits for exactly one key";
        const auto screen = console.ScreensAtKeys()[0];
        const std::string message = c.Message;
        const int length = static_cast<int>(message.size());
        EXPECT_EQ(TextAt(screen, 14, c.Column, length), message) << Dump(screen);
        EXPECT_EQ(CharAt(screen, 14, c.Column - 1), ' ');
        EXPECT_TRUE(AttrsAre(screen, 14, c.Column, length, c.Attribute));
        EXPECT_EQ(TextAt(screen, 16, 13, 16), "Press any key...");
        EXPECT_TRUE(AttrsAre(screen, 16, 13, 16, c.Attribute));
        EXPECT_EQ(TextAt(screen, 5, 1, 2), "##");
        // The erased part is 60 columns wide, 3 to 62, so the marks in columns 1, 2 and 63 to 79
        // must survive.
        EXPECT_EQ(TextAt(screen, 5, 3, 60), std::string(60, ' '));
        EXPECT_EQ(TextAt(screen, 5, 63, 17), std::string(17, '#'));
        // The mask drops the background bits and keeps blink and foreground, so 15 means bright
        // white with the blink bit clear.
        EXPECT_EQ(platform::TextAttr & 0x8F, 15) << "bright white, no blink, after the box";
    }
}

TEST_F(ScreenOutputTest, AControlInAMessageShowsAsAQuestionMarkAndActsOnNothing) {
    HeadlessConsole console({CharKey('x')});
    WriteAt(14, 1, 14, std::string(79, '#'));
    MessageBox("No Drive \r\a\b\n:");  // drive letters as the command line may give them
    const auto screen = console.ScreensAtKeys().at(0);
    // Four controls become four question marks, so the text is 14 long and starts at 20 - 7 = 13.
    // A carriage return or line feed acted upon would have shifted the text or disturbed the marks
    // beside it.
    EXPECT_EQ(TextAt(screen, 14, 13, 14), "No Drive ????:") << Dump(screen);
    EXPECT_EQ(TextAt(screen, 14, 1, 12), std::string(12, '#')) << Dump(screen);
    EXPECT_EQ(TextAt(screen, 14, 27, 53), std::string(53, '#'));
    EXPECT_EQ(console.Terminal().Bells(), 0);
}

TEST_F(ScreenOutputTest, ForegroundIsBrightWhiteAfterMessageBoxWhateverItWasBefore) {
    HeadlessConsole console({CharKey(' ')});
    platform::TextAttr = 0x8C;  // blinking light red
    MessageBox("Hello");
    EXPECT_EQ(platform::TextAttr & 0x8F, 15);
}

TEST_F(ScreenOutputTest, WaitKeyConsumesBothBytesOfAnExtendedKey) {
    // Each extended key is followed by a plain one: if its second byte were left in the queue,
    // ReadKey would return that instead of x or y.
    HeadlessConsole console({KeyUp, CharKey('x'), ExtendedKey(59), CharKey('y')});
    WaitKey();
    EXPECT_EQ(platform::ReadKey(), 'x');
    MessageBox("Hello");
    EXPECT_EQ(platform::ReadKey(), 'y');
}

}  // namespace
