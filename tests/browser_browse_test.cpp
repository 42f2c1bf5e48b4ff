// The browser's key loop driven with scripted keys: movement and paging with their
// conditions, tagging and the tag count, sorting, letters in either case, extended keys
// never taken for letters, and the drive switch in the status panel.
#include "browser/browse.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "browser/frame.hpp"
#include "browser/list_window.hpp"
#include "browser_test_list.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup.hpp"
#include "support/drive_fixture.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"

namespace {

using Keys = std::vector<platform::PcKey>;

Keys Repeat(const platform::PcKey& key, int times) { return Keys(static_cast<std::size_t>(times), key); }
// Takes the left side by value, so the named key lists that tests join stay unchanged and can be
// used again.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fixture for the key loop: a test builds a list, Press runs BrowseResults over scripted keys on a
// headless console, and Before and Last give the screens for comparison. Tags, sorting and the
// other program globals carry over from one Press to the next within a test, while the bar starts
// each run on the first entry.
class Browse : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramGlobals();
        // One searched drive, held in element 1, because element 0 is the drive being searched
        // during the walk.
        DriveCount = 1;
        DriveIndex = 1;
        SearchedDrives[1] = 'C';
    }
    void TearDown() override { ResetProgramGlobals(); }

    // Runs the loop over keys (Esc is added) and keeps the screens seen at each key.
    void Press(const Keys& keys) {
        Keys all = keys;
        // Esc ends the loop, so BrowseResults returns and the test can look at what it left
        // behind.
        all.push_back(KeyEsc);
        console_.PushKeys(all);
        // The console keeps the screens of earlier runs too, so the count taken here marks where
        // those of this run begin.
        std::size_t seenBefore = console_.ScreensAtKeys().size();
        BrowseResults();
        const auto& seen = console_.ScreensAtKeys();
        // One screen is expected per key, Esc included. A loop that stops early or reads too much
        // would shift the indexes that Before uses. A failure here leaves only Press, not the
        // calling test, and screens_ keeps its former content.
        ASSERT_EQ(seen.size() - seenBefore, all.size()) << "the loop did not read every key";
        screens_.assign(seen.begin() + static_cast<long>(seenBefore), seen.end());
    }
    // The screen just before key i of the last run was read (i = number of keys: before Esc).
    const platform::ScreenImage& Before(std::size_t i) const { return screens_.at(i); }
    // The screen after the last scripted key took effect and before Esc was read. Needs an earlier
    // successful Press, since screens_ is empty until then.
    const platform::ScreenImage& Last() const { return screens_.back(); }

    HeadlessConsole console_;
    std::vector<platform::ScreenImage> screens_;
};

// The directory line without its trailing blanks. On a blank line find_last_not_of gives npos, and
// npos + 1 wraps to 0, so the result is an empty string.
std::string DirLine(const platform::ScreenImage& screen) {
    std::string text = TextAt(screen, 5, 3, 62);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(Browse, StartShowsTheLabelTheFirstPageAndItsDirectory) {
    TestList list(20);
    // The walk's label is 20 characters long and the browser's only 18. Reading 24 columns below
    // therefore also proves that the last two characters of the old label are blanked.
    WriteAt(4, 3, 9, "Searching Directory:");
    Press({});
    EXPECT_EQ(TextAt(Last(), 4, 3, 24), "Directory of file:      ");
    ExpectWindow(Last(), list, Span(0, 14), 1);
    EXPECT_EQ(DirLine(Last()), "C:\\DIR00");
    EXPECT_TRUE(AttrsAre(Last(), 5, 3, 62, 15));
}

TEST_F(Browse, OneEntryMovementKeysDoNothingAndTagKeysWork) {
    TestList list(1);
    Press({KeyUp, KeyDown, KeyPgUp, KeyPgDn, KeyHome, KeyEnd, KeySpace});
    // Before(i) shows the effect of key i - 1, so 1 to 6 cover the six movement keys; the effect
    // of Space, key 6, appears only in Last().
    for (std::size_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(Before(i), Before(0)) << "movement key " << i - 1 << " changed the screen";
    }
    EXPECT_TRUE(IsTagged(list.At(0)));
    EXPECT_EQ(TagCount, 1);
    ExpectWindow(Last(), list, {0}, 1, -1);
    EXPECT_EQ(AttrAt(Last(), 9, 2), 64);

    Press({CharKey('U')});
    EXPECT_EQ(TagCount, 0);
    Press({CharKey('T')});
    EXPECT_EQ(TagCount, 1);
    Press({CharKey('I')});
    EXPECT_EQ(TagCount, 0);
    Press({CharKey('S')});
    EXPECT_TRUE(Sorted);
    EXPECT_EQ(FirstEntry, list.At(0));
    // Sorting relinks the entries; a single one must still end the list and not point to itself.
    EXPECT_EQ(list.At(0)->Next, nullptr);
    ExpectWindow(Last(), list, {0}, 1, -1);
}

TEST_F(Browse, ShortListKeepsTheBarInsideTheFilledRows) {
    TestList list(5);
    Press(Repeat(KeyDown, 7));
    EXPECT_EQ(CurrentEntry, list.At(4));
    EXPECT_EQ(CursorRow, 5);
    ExpectWindow(Last(), list, Span(0, 5), 5, -1);
    // Four Downs reach the last of the five entries, so the other three must leave the screen as
    // it was.
    EXPECT_EQ(Before(4), Before(7)) << "Down past the last entry changed the screen";
}

TEST_F(Browse, PagesCountFromTheEntryUnderTheBar) {
    TestList list(30);
    // Bar on entry 3 (row 4); PgDn makes entry 17 the top row with the bar.
    Press(Repeat(KeyDown, 3) + Keys{KeyPgDn});
    EXPECT_EQ(CurrentEntry, list.At(17));
    // 3 + 14 = 17, and of the 30 entries 13 are left from there on, one fewer than the window has
    // rows.
    ExpectWindow(Last(), list, Span(17, 13), 1);  // 17..29, row 14 blank

    // Bar on entry 20 (row 4); PgUp goes back 14 to entry 6.
    Press(Repeat(KeyDown, 20) + Keys{KeyPgUp});
    EXPECT_EQ(CurrentEntry, list.At(6));
    ExpectWindow(Last(), list, Span(6, 14), 1);

    // Fewer than 14 entries before the bar: the first page.
    Press(Repeat(KeyDown, 9) + Keys{KeyPgUp});
    EXPECT_EQ(CurrentEntry, list.At(0));
    ExpectWindow(Last(), list, Span(0, 14), 1);

    // Fewer than 14 entries after the bar: the last entry alone on row 1.
    Press(Repeat(KeyDown, 20) + Keys{KeyPgDn});
    EXPECT_EQ(CurrentEntry, list.At(29));
    // Only 9 entries follow entry 20, so a full page down is not possible and the key acts like
    // End.
    ExpectWindow(Last(), list, {29}, 1);
}

TEST_F(Browse, EndLeavesTheLastEntryAloneAndHomeGoesBack) {
    TestList list(30);
    // The first End and the first Home move the bar; each is pressed again to show that the repeat
    // changes nothing.
    Press({KeyEnd, KeyEnd, KeyHome, KeyHome});
    ExpectWindow(Before(1), list, {29}, 1);
    EXPECT_EQ(Before(2), Before(1)) << "End on the last entry changed the screen";
    ExpectWindow(Before(3), list, Span(0, 14), 1);
    EXPECT_EQ(Before(4), Before(3)) << "Home on the first entry changed the screen";
    EXPECT_EQ(DirLine(Before(2)), "C:\\DIR29");
    EXPECT_EQ(DirLine(Before(3)), "C:\\DIR00");
}

TEST_F(Browse, EndOnTheLastEntryInsideTheWindowDoesNothing) {
    TestList list(10);
    Press(Repeat(KeyDown, 9) + Keys{KeyEnd});
    // The last entry is already under the bar on row 10, so End must not repaint it alone on row 1
    // as it does when it comes from further up.
    EXPECT_EQ(Before(10), Before(9));
    EXPECT_EQ(CursorRow, 10);
}

TEST_F(Browse, StepsPastBothEdgesScrollOneLine) {
    TestList list(20);
    Press(Repeat(KeyDown, 14));
    // Thirteen Downs bring the bar to row 14 on entry 13; the fourteenth keeps it there and
    // scrolls, so the window shows entries 1 to 14.
    ExpectWindow(Last(), list, Span(1, 14), 14);
    EXPECT_EQ(DirLine(Last()), "C:\\DIR14");

    // From entry 14 on row 14: 13 Ups reach row 1 (entry 1), one more scrolls down.
    Press(Repeat(KeyDown, 14) + Repeat(KeyUp, 14));
    EXPECT_EQ(CurrentEntry, list.At(0));
    EXPECT_EQ(CursorRow, 1);
    // 14 Downs and 13 Ups are 27 keys: the bar has climbed to row 1 while the window still shows
    // entries 1 to 14. Only the last Up scrolls it.
    ExpectWindow(Before(27), list, Span(1, 14), 1);
    ExpectWindow(Last(), list, Span(0, 14), 1);
}

TEST_F(Browse, SpaceTwiceAndInvertTwiceRestoreTagsAndCount) {
    TestList list(20);
    Press({KeySpace});
    EXPECT_EQ(TagCount, 1);
    EXPECT_EQ(AttrAt(Last(), 9, 2), 64);
    Press({KeySpace});
    EXPECT_EQ(TagCount, 0);
    EXPECT_FALSE(IsTagged(list.At(0)));

    Press({KeyDown, KeySpace, KeyDown, KeyDown, CharKey('I')});
    EXPECT_EQ(TagCount, 19);
    EXPECT_FALSE(IsTagged(list.At(1)));
    EXPECT_TRUE(IsTagged(list.At(0)));
    ExpectWindow(Last(), list, Span(0, 14), 1);
    Press({CharKey('I')});
    EXPECT_EQ(TagCount, 1);
    EXPECT_TRUE(IsTagged(list.At(1)));
    EXPECT_FALSE(IsTagged(list.At(0)));

    Press({CharKey('T')});
    // Entry 1 was tagged already and must not be counted twice: the total is 20, not 21.
    EXPECT_EQ(TagCount, 20);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(IsTagged(list.At(i))) << i;
    ExpectWindow(Last(), list, Span(0, 14), 1);
    Press({CharKey('U')});
    EXPECT_EQ(TagCount, 0);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(IsTagged(list.At(i))) << i;
}

// After each of S, T, U and I the bar is on the first entry and the directory line
// shows its directory. The list is built in reverse order so that S changes the first.
class AfterListKey : public Browse, public testing::WithParamInterface<char> {};

// Sixteen Downs scroll the 14-row window past its first page, so the key has to rebuild the window
// as well as move the bar.
TEST_P(AfterListKey, BarAndDirectoryLineAreThoseOfTheFirstEntry) {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back(TestList::NameOf(19 - i));
    TestList list(names);
    Press(Repeat(KeyDown, 16) + Keys{CharKey(static_cast<std::uint8_t>(GetParam()))});
    // At() keeps the order in which the list was built, also after sorting. The names were added
    // from 19 down to 0, so the entry that sorts first is At(19); the other keys leave the order
    // alone.
    FileEntry* first = GetParam() == 'S' ? list.At(19) : list.At(0);
    EXPECT_EQ(FirstEntry, first);
    EXPECT_EQ(CurrentEntry, first);
    EXPECT_EQ(CursorRow, 1);
    EXPECT_EQ(DirLine(Last()), EntryDir(first));
    // The line starts in column 2, so its characters from index 1 on stand from column 3. The
    // first one is left out because that cell can show the tag mark.
    EXPECT_EQ(TextAt(Last(), 9, 3, 10), first->Line.Str().substr(1, 10));
    EXPECT_EQ(AttrAt(Last(), 9, 2), ExpectedAttr(first, true));
}

// The letter becomes the end of the test's name, which Google Test requires to be alphanumeric and
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Keys, AfterListKey, testing::Values('S', 'T', 'U', 'I'),
                         [](const auto& info) { return std::string(1, info.param); });

TEST_F(Browse, SortShowsTheNoticeAndPutsTheNoticeLineBack) {
    std::vector<std::string> names{"ZZ.TXT", "MM.TXT", "AA.TXT"};
    TestList list(names);
    // The loop is run without the frame around it, so the notice line must be put on the screen
    // first for sorting to have something to restore.
    WriteAt(24, 5, RoleColour(ColourRole::NoticeLine), NoticeLine);
    Press({CharKey('S')});
    EXPECT_EQ(TextAt(Last(), 24, 5, 72), std::string(NoticeLine));
    EXPECT_TRUE(AttrsAre(Last(), 24, 5, 72, RoleColour(ColourRole::NoticeLine)));
    EXPECT_EQ(FirstEntry, list.At(2));
    ExpectWindow(Last(), list, {2, 1, 0}, 1, -1);

    // Already sorted: the notice and the repaint happen all the same.
    Press({KeyDown, KeyDown, CharKey('s')});
    // The two Downs take the bar to the last row, so finding it on the first entry shows that the
    // key acted although the order did not change.
    EXPECT_EQ(CurrentEntry, list.At(2));
    ExpectWindow(Last(), list, {2, 1, 0}, 1, -1);
}

// Lower-case letters act as the capitals.
class LowerCase : public Browse, public testing::WithParamInterface<char> {};

// Plays the same keys on two equal lists, once with the capital and once with the small letter,
// and compares screen, count and tags. The first list ends with its block, so the two never exist
// together.
TEST_P(LowerCase, ActsAsTheCapital) {
    const char upper = GetParam();
    const Keys prefix{KeyDown, KeySpace, KeyDown, KeyDown};
    std::vector<std::string> names{"QQ.TXT", "CC.TXT", "BB.TXT", "AA.TXT", "DD.TXT"};
    platform::ScreenImage withUpper;
    bool upperTags[5];
    int upperCount;
    {
        TestList list(names);
        Press(prefix + Keys{CharKey(static_cast<std::uint8_t>(upper))});
        withUpper = Last();
        upperCount = TagCount;
        for (int i = 0; i < 5; ++i) upperTags[i] = IsTagged(list.At(i));
    }
    TestList list(names);
    // Moves the letter to the same place in the small alphabet: 'T' gives 84 - 65 + 97 = 116,
    // which is 't'.
    Press(prefix + Keys{CharKey(static_cast<std::uint8_t>(upper - 'A' + 'a'))});
    EXPECT_EQ(Last(), withUpper) << Dump(Last()) << Dump(withUpper);
    EXPECT_EQ(TagCount, upperCount);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(IsTagged(list.At(i)), upperTags[i]) << i;
    // Two runs that both ignored the key would also be equal. Before(4) is the screen after the
    // four prefix keys, so the letter itself must have changed something.
    EXPECT_NE(Before(4), Last()) << "the letter did nothing";
}

INSTANTIATE_TEST_SUITE_P(Keys, LowerCase, testing::Values('T', 'U', 'I', 'S'),
                         [](const auto& info) { return std::string(1, info.param); });

// Extended keys whose scan codes are the codes of letters are not letters.
TEST_F(Browse, ExtendedKeysAreNeverTakenForLetters) {
    TestList list(20);
    // The last two: characters without a CP437 form (Cyrillic т, a CJK character), which
    // only the prompts take.
    const Keys extended{ExtendedKey(73),
                        ExtendedKey('T'),
                        ExtendedKey('U'),
                        ExtendedKey('S'),
                        ExtendedKey('i'),
                        ExtendedKey('t'),
                        ExtendedKey(' '),
                        ExtendedKey(27),
                        platform::PcKey{0, 0, U'\u0442'},
                        platform::PcKey{0, 0, U'\u65E5'}};
    // 73 is also the code of 'I', and 27 that of Esc: were the latter taken for Esc, the loop
    // would end early and the key count in Press would fail.
    Press(extended);
    for (std::size_t i = 1; i <= extended.size(); ++i) EXPECT_EQ(Before(i), Before(0)) << "key " << i - 1;
    EXPECT_EQ(TagCount, 0);
    EXPECT_FALSE(Sorted);
}

TEST_F(Browse, MonochromeShowsMarksAndTheGreyBar) {
    // Set after SetUp has reset the globals and before the loop paints anything.
    MonoMode = true;
    TestList list(20);
    Press({KeySpace, KeyDown, KeyDown, KeySpace});
    ExpectWindow(Last(), list, Span(0, 14), 3);
    EXPECT_EQ(TextAt(Last(), 9, 2, 1), "*");
    // Space leaves the bar where it is, so the second one tags entry 2, which is list row 3 and
    // screen row 11.
    EXPECT_EQ(TextAt(Last(), 11, 2, 1), "*");
    EXPECT_EQ(TextAt(Last(), 10, 2, 1), " ");
    EXPECT_EQ(AttrAt(Last(), 11, 2), 120);
    // Row 9 is tagged but not under the bar: in monochrome the mark alone shows the tag, and the
    // attribute stays 15.
    EXPECT_EQ(AttrAt(Last(), 9, 2), 15);
}

// ---- drive switch -----------------------------------------------------------------

class DriveSwitch : public Browse {
protected:
    void SetUp() override {
        // Comes first because it resets the program globals and sets the one-drive state that
        // SearchDrives then replaces.
        Browse::SetUp();
        std::string setting;
        for (char letter : {'C', 'D', 'E'}) {
            scratch_.MakeFolder(std::string(1, letter));
            setting += std::string(1, letter) + "=@/" + std::string(1, letter) + ";";
        }
        drives_.Start(scratch_.Setting(setting));
    }
    // Puts the letters in from element 1 on, as the search run does: "CDE" fills elements 1 to 3
    // and gives a DriveCount of 3. The array has room for 26 letters.
    void SearchDrives(const std::string& letters) {
        DriveCount = static_cast<int>(letters.size());
        for (std::size_t i = 0; i < letters.size(); ++i) SearchedDrives[i + 1] = letters[i];
        DriveIndex = 1;
    }
    // "Drive " takes columns 45 to 50, the letter column 51 and the colon column 52, eight in all.
    static std::string DriveField(const platform::ScreenImage& screen) { return TextAt(screen, 11, 45, 8); }

    ScratchFolder scratch_{"velk-browse"};
    DriveSetting drives_;  // after scratch_: put back before the folder goes
};

TEST_F(DriveSwitch, OneDriveLeftAndRightDoNothing) {
    TestList list(3);
    SearchDrives("C");
    Press({KeyRight, KeyLeft});
    EXPECT_EQ(Before(1), Before(0));
    EXPECT_EQ(Before(2), Before(0));
    EXPECT_EQ(DriveIndex, 1);
}

TEST_F(DriveSwitch, ThreeDrivesWrapBothWays) {
    TestList list(3);
    SearchDrives("CDE");
    // Right goes C to D to E and wraps to C; Left from C wraps back to E, which is element 3.
    Press({KeyRight, KeyRight, KeyRight, KeyLeft});
    EXPECT_EQ(DriveField(Before(1)), "Drive D:");
    EXPECT_EQ(DriveField(Before(2)), "Drive E:");
    EXPECT_EQ(DriveField(Before(3)), "Drive C:");
    EXPECT_EQ(DriveField(Before(4)), "Drive E:");
    EXPECT_EQ(DriveIndex, 3);
    // The switch must change the current drive as well as the panel, since the free space shown is
    // that of the current drive.
    EXPECT_EQ(platform::CurrentDrive(), 'E');
    EXPECT_EQ(platform::GetCurrentDirectory(), "E:\\");
    EXPECT_TRUE(AttrsAre(Last(), 11, 45, 6, RoleColour(ColourRole::StatusLabels)));
    EXPECT_TRUE(AttrsAre(Last(), 11, 51, 2, 15));
}

TEST_F(DriveSwitch, FreeSpaceIsWrittenWholeAndStopsBeforeColumn80) {
    TestList list(3);
    SearchDrives("CD");
    // Fills columns 45 to 79 with X and puts a border character in column 80. The pattern below
    // allows only blanks after "bytes", so each X must be overwritten and the border left alone.
    WriteAt(12, 45, 2, std::string(35, 'X'));
    WriteAt(12, 80, 3, "\xB3");
    Press({KeyRight});
    const std::string row = TextAt(Last(), 12, 45, 35);
    EXPECT_TRUE(std::regex_match(row, std::regex("Diskspace free: [0-9]+ bytes *"))) << "[" << row << "]";
    EXPECT_EQ(CharAt(Last(), 12, 80), 0xB3);
    // The label is 16 characters long, so the number starts at index 16, screen column 61. With
    // nine digits the next blank is at index 25, and 25 - 16 = 9.
    const std::size_t digits = row.find(' ', 16) - 16;
    EXPECT_TRUE(AttrsAre(Last(), 12, 45, 16, RoleColour(ColourRole::StatusLabels)));
    EXPECT_TRUE(AttrsAre(Last(), 12, 61, static_cast<int>(digits), 15));
    EXPECT_TRUE(AttrsAre(Last(), 12, 61 + static_cast<int>(digits), 6, RoleColour(ColourRole::StatusLabels)));
}

TEST_F(DriveSwitch, DriveThatCannotBeEnteredIsARunTimeFault) {
    TestList list(3);
    SearchDrives("CQ");
    // Q has no folder in the setting. Esc is there so that a loop which wrongly goes on still ends
    // and reaches the failure below. BrowseResults is called directly because the halt leaves it
    // as an exception, before Press could count the screens.
    console_.PushKeys({KeyRight, KeyEsc});
    try {
        BrowseResults();
        ADD_FAILURE() << "the loop went on after a failed change of drive";
    } catch (const platform::ProgramHalt& halt) {
        EXPECT_EQ(halt.Code, platform::DosInvalidDrive);
        // A set ErrorAddr tells a run-time fault from an ordinary Halt with the same code.
        EXPECT_NE(platform::ErrorAddr, nullptr);
    }
}

}  // namespace
