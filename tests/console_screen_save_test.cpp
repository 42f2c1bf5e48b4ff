// Saving and restoring the whole screen, video detection, and giving the terminal's
// main screen back when the start screen is restored.
#include <gtest/gtest.h>

#include "console/screen_save.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/terminal/headless_terminal.hpp"
#include "support/in_process.hpp"

using namespace platform;

namespace {

// The factor 7 is odd, so the values repeat only after 256 bytes and neighbours differ (3, 10, 17,
// ...). A copy that is shifted by a few bytes therefore shows.
void PaintPattern() {
    auto memory = ScreenMemoryAt(0xB800);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
}

ScreenImage Copy(std::span<std::uint8_t, ScreenBytes> memory) {
    ScreenImage image{};
    std::copy(memory.begin(), memory.end(), image.begin());
    return image;
}

}  // namespace

TEST(ScreenSave, SaveThenRestoreGivesTheScreenBackByteForByte) {
    // PaintPattern writes through 0xB800 in both modes. That works in mode 7 too, because both
    // segment numbers lead to the same memory.
    for (const int mode : {3, 7}) {
        HeadlessConsole console({}, mode);
        PaintPattern();
        const ScreenImage before = console.Screen();
        SaveScreen(BrowserScreen);
        EXPECT_EQ(BrowserScreen, before);

        TextAttr = 0x4F;
        ClearWindow();
        MoveCursor(10, 12);
        WriteText("overlay");
        RestoreScreen(BrowserScreen);
        EXPECT_EQ(console.Screen(), before) << "mode " << mode;
        // MoveCursor put the text at column 10 and it has 7 characters: 10 + 7 = 17.
        EXPECT_EQ(WhereColumn(), 17) << "the cursor stays where the last output left it";
        EXPECT_EQ(WhereRow(), 12);
        EXPECT_EQ(TextAttr, 0x4F);
        EXPECT_TRUE(InFullScreen()) << "only the start screen gives the main screen back";
        EXPECT_EQ(console.Terminal().PresentedScreen(), before) << "the restored screen is shown";
    }
}

TEST(ScreenSave, DetectVideoFollowsTheMode) {
    HeadlessConsole console({}, 7);
    EXPECT_TRUE(EgaPresent());
    DetectVideo();
    EXPECT_EQ(VideoSegment, 0xB000);
    EXPECT_EQ(ScreenOffset, 0);
    EXPECT_FALSE(SnowCheck);
    SetTextMode(3);
    DetectVideo();
    EXPECT_EQ(VideoSegment, 0xB800);
    EXPECT_FALSE(SnowCheck);
    EXPECT_EQ(ScreenMemoryAt(0xB000).data(), ScreenMemoryAt(0xB800).data());
}

namespace {

// The shape of a program run: the start screen saved in line mode, full-screen output,
// the start screen restored, then line output.
void StartScreenBody(std::span<const std::string>) {
    // A marker on the main screen before it is saved; finding it in the final screen shows that
    // this screen came back.
    ScreenMemoryAt(0xB800)[0] = 'S';
    SaveScreen(StartScreen);
    BeginFullScreen(3);
    WriteText("browser");
    SaveScreen(BrowserScreen);
    RestoreScreen(BrowserScreen);
    // Each failed check ends the run with its own code, so the exit code tells which restore went
    // wrong; 0 means both passed.
    if (!InFullScreen()) Halt(10);
    RestoreScreen(StartScreen);
    if (InFullScreen()) Halt(11);
    WriteText("Thank you");
    WriteLineBreak();
}

void ChangedStartScreenBody(std::span<const std::string>) {
    SaveScreen(StartScreen);
    BeginFullScreen(3);
    StartScreen[0] = 'X';  // no longer the image of the main screen
    RestoreScreen(StartScreen);
    Halt(InFullScreen() ? 20 : 21);
}

}  // namespace

TEST(ScreenSave, RestoringTheStartScreenGivesTheMainScreenBack) {
    const ScenarioResult result = RunProgramHeadless(StartScreenBody);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_TRUE(result.EnteredFullScreen);
    EXPECT_TRUE(result.LeftFullScreen);
    EXPECT_EQ(result.LineOutput, "Thank you\r\n");
    EXPECT_EQ(CharAt(result.FinalScreen, 1, 1), 'S');

    // One differing byte is enough: the changed image is still copied to the screen, hence the X,
    // but full screen stays on and the run ends with 20, not 21.
    const ScenarioResult changed = RunProgramHeadless(ChangedStartScreenBody);
    EXPECT_EQ(changed.ExitCode, 20);
    EXPECT_FALSE(changed.LeftFullScreen);
    EXPECT_EQ(CharAt(changed.FinalScreen, 1, 1), 'X');
}

TEST(ScreenSave, CopiesStayInsideTheScreenMemory) {
    HeadlessConsole console;
    PaintPattern();
    const ScreenImage before = console.Screen();
    std::array<std::uint8_t, 2 * ScreenBytes> big{};
    MoveFromScreen(0xB800, 0, big.data(), ScreenBytes);  // twice as many words as the screen holds
    EXPECT_TRUE(std::equal(before.begin(), before.end(), big.begin()));
    EXPECT_TRUE(std::all_of(big.begin() + ScreenBytes, big.end(), [](std::uint8_t b) { return b == 0; }));
    // Ten words from offset 3998 would run to byte 4017, but a screen of 80 by 25 cells has 4000
    // bytes, so just one word fits. Byte 3998 changes from 85 in the pattern to big[2], which is
    // 17.
    MoveToScreen(big.data() + 2, 0xB800, 3998, 10);
    EXPECT_EQ(Copy(ScreenMemoryAt(0xB800))[3998], big[2]);
}
