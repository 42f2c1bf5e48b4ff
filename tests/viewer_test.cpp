// The file viewer on files made for each case: what each row shows at every key, the
// title, the limits of loading, the text decoding, the failures and the heap.
#include "viewer/viewer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/cursor.hpp"
#include "platform/console/heap.hpp"
#include "platform/console/video_bios.hpp"
#include "platform/dos/dos_services.hpp"
#include "support/deep_tree.hpp"
#include "support/drive_fixture.hpp"
#include "support/fifo.hpp"
#include "support/in_process.hpp"

namespace {

namespace fs = std::filesystem;
using platform::PcKey;
using platform::ScreenImage;

std::string Numbered(int number) {
    std::string digits = std::to_string(number);
    return "Line " + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

// The last line ends in CR LF too, so the viewer finds exactly count lines. A count of 0 gives an
// empty file.
std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += Numbered(i) + "\r\n";
    return text;
}

// The default of 79 is the width the viewer writes. Callers pass 80 to check that the last column
// stays blank as well.
std::string Row(const ScreenImage& screen, int row, int length = 79) {
    return TextAt(screen, row, 1, length);
}

// The resize also cuts a text longer than length, so an expected text must fit or its tail goes
// unchecked.
std::string Padded(std::string text, std::size_t length = 79) {
    text.resize(length, ' ');
    return text;
}

// Reads columns 70 to 80 up to the first blank. The viewer writes four blanks after the number,
// which wipe the digits left by a longer one: going from 1500 to 1 must not show "1500" again.
std::string LineNumberShown(const ScreenImage& screen) {
    const std::string text = TextAt(screen, 1, 70, 11);
    return text.substr(0, text.find(' '));
}

class ViewerTest : public ::testing::Test {
protected:
    // Binary mode keeps CR, LF and Ctrl-Z bytes as given. The stream is a temporary, so the file
    // is flushed and closed before its path is returned. Writing the same name again replaces the
    // contents, which the tests that call View in a loop rely on.
    std::string File(const std::string& contents, const std::string& name = "view.txt") {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }

    // Views the file with the keys; every key given must be read.
    std::vector<ScreenImage> View(const std::string& contents, const std::vector<PcKey>& keys,
                                  const std::string& shownPath = "C:\\VIEW.TXT") {
        // Screen i is the one shown before key i is handled, so a key's effect is seen at index i
        // + 1. A cursor key yields one screen although the viewer reads it as two codes, 0 and the
        // scan code. The keys have to end with Esc, the one key that leaves the view loop.
        HeadlessConsole console(keys);
        EXPECT_EQ(ViewFile(shownPath, File(contents)), 0);
        EXPECT_EQ(console.ScreensAtKeys().size(), keys.size());
        return console.ScreensAtKeys();
    }

    // Must stay declared before folder_, which is a reference into it and is bound during
    // construction.
    ScratchFolder scratch_{"velk-view"};  // removed also when deeper than the path limit
    const fs::path& folder_ = scratch_.Root();
};

TEST_F(ViewerTest, WindowAndLineNumberAtEveryKey) {
    // A step holds the state before its key, so the result of a key is the TopBefore of the next
    // step.
    struct Step {
        PcKey Key;
        int TopBefore;  // the line on row 2, and the number shown, before the key
    };
    // With 30 lines and 24 rows the top line goes no further than 7 (30 - 23). PgDn at 3 therefore
    // moves four lines, not 24, and Down and PgDn at 7 do nothing. PgUp at 6 stops at 1. The plain
    // character x is ignored, since it is neither Esc nor a cursor key.
    const std::vector<Step> steps = {
        {KeyDown, 1}, {KeyDown, 2}, {KeyPgDn, 3}, {KeyDown, 7},      {KeyPgDn, 7}, {KeyUp, 7},
        {KeyPgUp, 6}, {KeyUp, 1},   {KeyEnd, 1},  {CharKey('x'), 7}, {KeyHome, 7}, {KeyEsc, 1},
    };
    std::vector<PcKey> keys;
    for (const Step& s : steps) keys.push_back(s.Key);
    const auto screens = View(NumberedLines(30), keys);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("before key " + std::to_string(i));
        const int top = steps[i].TopBefore;
        EXPECT_EQ(LineNumberShown(screens[i]), std::to_string(top));
        const int numberCells =
            static_cast<int>(std::to_string(top).size()) + 4;  // the number and four blanks
        EXPECT_TRUE(AttrsAre(screens[i], 1, 70, numberCells, 112));
        EXPECT_EQ(AttrAt(screens[i], 1, 70 + numberCells), 113);
        // Up and Down scroll the window and write one new row, while the other keys repaint it.
        // Comparing all 24 rows catches a scroll that leaves a row stale or doubled.
        for (int row = 2; row <= 25; ++row) EXPECT_EQ(Row(screens[i], row), Padded(Numbered(top + row - 2)));
        EXPECT_TRUE(AttrsAre(screens[i], 25, 1, 9, 7)) << Dump(screens[i]);
    }
}

TEST_F(ViewerTest, AFileThatFitsTheWindowDoesNotMove) {
    for (const int count : {23, 24}) {
        SCOPED_TRACE(count);
        const auto screens =
            View(NumberedLines(count), {KeyDown, KeyPgDn, KeyEnd, KeyHome, KeyUp, KeyPgUp, KeyEsc});
        for (const auto& screen : screens) {
            EXPECT_TRUE(screen == screens[0]) << Dump(screen);
        }
        for (int row = 2; row <= 25; ++row) {
            // With 23 lines row 25 has no line and must be blank across all 80 columns.
            const std::string expected = row - 1 <= count ? Numbered(row - 1) : "";
            EXPECT_EQ(Row(screens[0], row, 80), Padded(expected, 80));
        }
        EXPECT_EQ(LineNumberShown(screens[0]), "1");
    }
}

TEST_F(ViewerTest, LoadingStopsAt1523Lines) {
    struct Case {
        int Lines;
        bool Truncated;
    };
    // Loading marks the title as soon as the count reaches the limit, without looking for further
    // lines. A file of exactly 1523 lines is thus marked though all of it is shown.
    for (const Case c : {Case{1522, false}, Case{1523, true}, Case{1524, true}}) {
        SCOPED_TRACE(c.Lines);
        const auto screens = View(NumberedLines(c.Lines), {KeyEnd, KeyEsc});
        const std::string path = c.Truncated ? "[TRUNCATED] C:\\VIEW.TXT" : "C:\\VIEW.TXT";
        // The extra cell must be blank, which shows that the path ends there.
        EXPECT_EQ(TextAt(screens[0], 1, 13, static_cast<int>(path.size()) + 1), path + " ");
        const int last = std::min(c.Lines, MaxViewLines);
        EXPECT_EQ(Row(screens[1], 25), Padded(Numbered(last)));
        // After End the last line is on row 25, so the top line is 23 before it: 1499 for 1522
        // lines, 1500 for the longer files.
        EXPECT_EQ(LineNumberShown(screens[1]), std::to_string(last - 23));
    }
}

TEST_F(ViewerTest, LongLinesShowTheirFirst79Characters) {
    std::string digits;
    for (int i = 0; i < 300; ++i) digits += static_cast<char>('0' + i % 10);
    // Both long lines are below the 1020 bytes read for one line, so they are shortened by the cut
    // to 80 kept columns and then to 79 shown, not by the reader.
    const auto screens = View(digits + "\r\n" + digits.substr(0, 85) + "\r\nnext\r\n", {KeyEsc});
    EXPECT_EQ(Row(screens[0], 2, 80), digits.substr(0, 79) + " ");
    EXPECT_EQ(Row(screens[0], 3, 80), digits.substr(0, 79) + " ");
    EXPECT_EQ(Row(screens[0], 4), Padded("next")) << "the rest of a long line is skipped";
}

TEST_F(ViewerTest, LineEndsAndCtrlZ) {
    struct Case {
        const char* Name;
        std::string Contents;
        std::vector<std::string> Rows;  // rows 2 onward
    };
    // A trailing "" checks that no row follows the last line. The first case has no line end after
    // "d", which still counts as a line. The Ctrl-Z literal is split because E and F would
    // otherwise be read as more hex digits of the escape.
    const std::vector<Case> cases = {
        {"CR, LF and CR LF", "a\rb\nc\r\nd", {"a", "b", "c", "d", ""}},
        {"Ctrl-Z ends the file",
         "AB\r\nCD\x1A"
         "EF\r\nGH\r\n",
         {"AB", "CD", ""}},
        {"tabs and controls stay", "x\ty\x01z\r\n", {"x\ty\x01z", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto screens = View(c.Contents, {KeyEsc});
        for (std::size_t i = 0; i < c.Rows.size(); ++i) {
            EXPECT_EQ(Row(screens[0], static_cast<int>(i) + 2), Padded(c.Rows[i]));
        }
    }
}

TEST_F(ViewerTest, AFileWithoutLinesShowsAnEmptyWindow) {
    for (const std::string& contents : {std::string(), std::string("\x1A"
                                                                   "after\r\n")}) {
        SCOPED_TRACE(contents.size());
        // No record exists here, so the top line is null. The keys are harmless because the view
        // loop passes them to MoveByKey just for files of more than 23 lines.
        const auto screens = View(contents, {KeyEnd, KeyDown, KeyPgDn, KeyUp, KeyEsc});
        for (const auto& screen : screens) {
            EXPECT_EQ(LineNumberShown(screen), "1");
            for (int row = 2; row <= 25; ++row) EXPECT_EQ(Row(screen, row, 80), std::string(80, ' '));
        }
    }
}

TEST_F(ViewerTest, Utf8LinesAreDecodedCountingCharacters) {
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";  // e acute
    std::string wide = "x";
    // The line has 1 + 300 * 4 = 1201 bytes and is read up to 1020, which is 254 whole characters
    // (1017 bytes) and three bytes of the next. Unless those three are dropped, the line is not
    // valid UTF-8 and would be shown byte for byte as CP437.
    for (int i = 0; i < 300; ++i) wide += "\xF0\x9F\x98\x80";  // no CP437 form; cut mid-character
    const std::string contents =
        "caf\xC3\xA9 \xE2\x82\xAC\r\n" + accents + "\r\n\x82\x41 latin-1\r\n" + wide + "\r\nafter\r\n";
    const auto screens = View(contents, {KeyEsc});
    EXPECT_EQ(Row(screens[0], 2), Padded("caf\x82 ?"));
    EXPECT_EQ(Row(screens[0], 3, 80), std::string(79, '\x82') + " ");
    EXPECT_EQ(Row(screens[0], 4), Padded("\x82\x41 latin-1")) << "not UTF-8: byte for byte";
    EXPECT_EQ(Row(screens[0], 5, 80), "x" + std::string(78, '?') + " ");
    EXPECT_EQ(Row(screens[0], 6), Padded("after"));
}

TEST_F(ViewerTest, LinesShowTheirHostCharactersByColumnsAndTheirControlsAsGlyphs) {
    std::string wide = "ab";
    // Two letters and 39 wide characters fill the 80 columns kept, but 38 of them end at column
    // 78. The 39th needs columns 79 and 80, so it is dropped when the row is written for 79.
    for (int i = 0; i < 40; ++i) wide += "日";  // the 39th would straddle column 79
    const std::string contents = "Hello мир\r\nこんにちは 世界\r\nbell\x07 esc\x1b[2J bs\x08!\r\n" + wide +
                                 "\r\nnaïve cafe\xCC\x81\r\n";
    HeadlessConsole console({KeyEsc});
    EXPECT_EQ(ViewFile("C:\\ПАПКА\\VIEW.TXT", File(contents)), 0);
    const ScreenImage& screen = console.ScreensAtKeys().at(0);
    const platform::HostPlane& host = console.Terminal().HostCharactersAtKeys().at(0);
    EXPECT_EQ(ShownText(screen, host, 2, 1, 12), "Hello мир   ");
    EXPECT_EQ(ShownText(screen, host, 3, 1, 16), "こんにちは 世界 ");
    EXPECT_EQ(ShownText(screen, host, 4, 1, 20), "bell• esc←[2J bs◘!  ");
    EXPECT_EQ(console.Terminal().Bells(), 0) << "a file's BEL is a glyph, never the bell";
    std::string shownWide = "ab";
    for (int i = 0; i < 38; ++i) shownWide += "日";
    EXPECT_EQ(ShownText(screen, host, 5, 1, 80), shownWide + "  ");
    // The file has a plain e followed by a combining acute accent, which must share one cell: the
    // text takes ten columns and a blank follows in the eleventh.
    EXPECT_EQ(ShownText(screen, host, 6, 1, 11), "naïve café ");
    EXPECT_EQ(ShownText(screen, host, 1, 13, 17), "C:\\ПАПКА\\VIEW.TXT");
}

TEST_F(ViewerTest, TitleShowsTheUpperCasedPathCutAt50) {
    // The path arrives as host text and is shown in CP437; only a to z are upper-cased.
    const std::string path = "c:\\some\\rather\\deep\\folder\\tree\\caf\xC3\xA9\\with\\a-long-name.txt";
    const auto screens = View("one\r\n", {KeyEsc}, path);
    const auto& screen = screens[0];
    const std::string shown = "C:\\SOME\\RATHER\\DEEP\\FOLDER\\TREE\\CAF\x82\\WITH\\A-LONG-N";
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_EQ(TextAt(screen, 1, 1, 12), "  Viewing:  ");
    EXPECT_EQ(TextAt(screen, 1, 13, 50), shown);
    // The bar has "Line" in columns 61 to 64 and the path fills columns 13 to 62, so "ne" is what
    // remains of the label.
    EXPECT_EQ(TextAt(screen, 1, 63, 7), "ne     ") << "the path covers the start of the label";
    EXPECT_TRUE(AttrsAre(screen, 1, 1, 12, 113));
    EXPECT_TRUE(AttrsAre(screen, 1, 13, 50, 112));
    EXPECT_TRUE(AttrsAre(screen, 1, 63, 7, 113));
}

TEST_F(ViewerTest, ControlCharactersOfAHostNameShowAsQuestionMarksInTheTitle) {
    // Host names may hold any byte: a carriage return or a backspace in one must not move
    // the title's text over its label, as the list shows them the title shows them as "?".
    const auto screens = View("one\r\n", {KeyEsc}, "c:\\q\rzz\b\a.txt");
    EXPECT_EQ(TextAt(screens[0], 1, 1, 12), "  Viewing:  ");
    // The carriage return, the backspace and the bell take one cell each, so the text after them
    // keeps its place.
    EXPECT_EQ(TextAt(screens[0], 1, 13, 13), "C:\\Q?ZZ??.TXT");
}

TEST_F(ViewerTest, TheFileOpenedIsTheHostPathGiven) {
    // The two names differ in case alone, so the test needs a host file system that tells them
    // apart. The first argument of ViewFile serves the title; opening by it would not lead to the
    // scratch folder.
    File("lower\r\n", "a.txt");
    HeadlessConsole console({KeyEsc});
    EXPECT_EQ(ViewFile("C:\\A.TXT", File("UPPER\r\n", "A.TXT")), 0);
    EXPECT_EQ(Row(console.ScreensAtKeys().at(0), 2), Padded("UPPER"));
}

TEST_F(ViewerTest, AFilePastTheHostPathLimitOpens) {
    const std::string deep =
        deep_tree::MakeDeepFile(folder_.string(), std::string(200, 'v'), 22, "DEEP.TXT", "far down\r\n");
    // Makes sure the path really is past the limit, since a shorter one would pass without testing
    // anything.
    ASSERT_GT(deep.size(), 4095u);
    HeadlessConsole console({KeyEsc});
    EXPECT_EQ(ViewFile("C:\\DEEP.TXT", deep), 0);
    ASSERT_EQ(console.ScreensAtKeys().size(), 1u);
    EXPECT_EQ(Row(console.ScreensAtKeys()[0], 2), Padded("far down"));
}

TEST_F(ViewerTest, AFileThatCannotBeReadFailsAtOnce) {
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // blocking open would hang the test.
    ASSERT_TRUE(MakeFifo(folder_ / "fifo"));
    fs::create_directory(folder_ / "folder");
    for (const char* name : {"missing.txt", "fifo", "folder"}) {
        SCOPED_TRACE(name);
        HeadlessConsole console;
        // Sets a known shape for the viewer to save before it hides the cursor; the last check of
        // the loop looks for it.
        SetUnderlineCursor();
        const std::int32_t freeBefore = platform::HeapFreeBytes();
        const int result = ViewFile("C:\\X", (folder_ / name).string());
        EXPECT_NE(result, 0);
        // A fixed code is expected for the missing file alone; for the other two any failure will
        // do.
        if (std::string(name) == "missing.txt") {
            EXPECT_EQ(result, platform::DosFileNotFound);
        }
        EXPECT_TRUE(console.ScreensAtKeys().empty()) << "no key is awaited";
        // The message is still there because a failed open returns before the view loop clears the
        // screen.
        EXPECT_EQ(TextAt(console.Screen(), 13, 36, 10), "LOADING...");
        EXPECT_TRUE(AttrsAre(console.Screen(), 13, 36, 10, 9));
        EXPECT_EQ(platform::HeapFreeBytes(), freeBefore);
        EXPECT_EQ(platform::CurrentCursorShape(), 0x0607) << "cursor shape given back";
    }
}

TEST_F(ViewerTest, EverythingLoadedGoesBackToTheHeap) {
    HeadlessConsole console({KeyPgDn, KeyEsc});
    // A different shape from the one in the failure test, so restoring some fixed shape could not
    // satisfy both.
    SetBlockCursor();
    const std::int32_t freeBefore = platform::HeapFreeBytes();
    EXPECT_EQ(ViewFile("C:\\VIEW.TXT", File(NumberedLines(300))), 0);
    EXPECT_EQ(platform::HeapFreeBytes(), freeBefore);
    EXPECT_EQ(platform::CurrentCursorShape(), 0x0007);
}

// The search leaves a hole below the viewer's mark (its spare record is released at the
// end); lines placed there would outlive the return to the mark.
TEST_F(ViewerTest, AHoleBelowTheMarkIsNotLostToTheLines) {
    HeadlessConsole console({KeyEsc});
    // The 64-byte block taken next stays in use above this one, so releasing this one leaves a
    // hole instead of joining the free space at the top.
    void* hole = platform::HeapAllocate(256);
    ASSERT_NE(platform::HeapAllocate(64), nullptr);
    platform::HeapRelease(hole, 256);
    const std::int32_t freeBefore = platform::HeapFreeBytes();
    EXPECT_EQ(ViewFile("C:\\VIEW.TXT", File(NumberedLines(30))), 0);
    EXPECT_EQ(platform::HeapFreeBytes(), freeBefore);
    // Getting the same address back shows that the hole is still whole. This comes after the byte
    // count is compared, as it takes memory itself.
    EXPECT_EQ(platform::HeapAllocate(256), hole);
}

TEST_F(ViewerTest, LowMemoryStopsLoadingAndMarksTheTitle) {
    HeadlessConsole console({KeyEnd, KeyEsc});
    while (platform::HeapFreeBytes() > 6000) ASSERT_NE(platform::HeapAllocate(256), nullptr);
    // Taken after the heap is filled, so it is at most 6000 bytes. The text of 400 lines alone is
    // 3600 bytes, and their records come on top.
    const std::int32_t freeBefore = platform::HeapFreeBytes();
    // A record and its line's own bytes: 400 short lines need more than is left.
    EXPECT_EQ(ViewFile("C:\\VIEW.TXT", File(NumberedLines(400))), 0);
    const auto& screens = console.ScreensAtKeys();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(TextAt(screens[0], 1, 13, 23), "[TRUNCATED] C:\\VIEW.TXT");
    EXPECT_EQ(Row(screens[0], 2), Padded(Numbered(1)));
    // The window ends on the last line loaded: fewer than the file has, all of them shown.
    const std::string lastShown = Row(screens[1], 25);
    EXPECT_EQ(lastShown.substr(0, 5), "Line ");
    EXPECT_LT(std::stoi(lastShown.substr(5, 4)), 400);
    EXPECT_EQ(platform::HeapFreeBytes(), freeBefore);
}

}  // namespace
