// The line editor driven by key scripts: the result, the Escaped flag, the field on the
// screen, and where and in which shape the cursor is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/line_editor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/video_bios.hpp"
#include "shell/screen_output.hpp"
#include "support/in_process.hpp"

namespace {

using platform::PcKey;

// The editor shows an underline while typing overwrites and a block while it inserts, so the shape
// expected at the end of a case also states the mode the editor finished in.
constexpr std::uint16_t Underline = 0x0607;
constexpr std::uint16_t Block = 0x0007;
constexpr int Row = 24;

// Joins key lists in order, so that a script can mix typed text from TypeText with braced lists of
// single keys.
std::vector<PcKey> Keys(std::initializer_list<std::vector<PcKey>> parts) {
    std::vector<PcKey> keys;
    for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

// One run of EditLine with its expected outcome. X and CursorColumn are screen columns counted
// from 1, so a cursor on the first character of the field has CursorColumn equal to X.
struct EditCase {
    const char* Name;
    std::string Initial;
    int X;
    int Width;
    bool ReplaceDefault;
    std::vector<PcKey> Script;  // ends with Enter or Esc
    std::string Result;
    bool Escaped;
    int CursorColumn;
    std::uint16_t Shape;
};

// The expected look of the field: the text cut at the width, or padded with blanks up to it. It
// counts one byte as one column, so it does not suit host text; HostEditCase spells out the shown
// field instead.
std::string Field(const std::string& text, int width) {
    std::string shown = text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(width)));
    shown.resize(static_cast<std::size_t>(width), ' ');
    return shown;
}

// A new console per case keeps screen, cursor and remaining keys from leaking into the next one.
void RunCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HeadlessConsole console(c.Script);
        platform::TextAttr = 7;
        // Starts as the opposite of the expected value, so the case passes only if EditLine sets
        // the flag itself, for Enter as well as for Esc.
        bool escaped = !c.Escaped;
        const std::string result = EditLine(c.Initial, c.X, Row, c.Width, escaped, c.ReplaceDefault);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(escaped, c.Escaped);
        // A screen is captured at each key read, so a smaller count means the editor stopped
        // before the end of its script.
        EXPECT_EQ(console.ScreensAtKeys().size(), c.Script.size()) << "every key of the script was read";
        const auto screen = console.Screen();
        // With X 40 and width 45 this gives 40, the columns 40 to 79. With X 30 the full 45
        // columns fit and the width stays as it is.
        const int shownWidth = std::min(c.Width, 80 - c.X);  // the last column is never part of the field
        // The result has lost its trailing blanks and may be longer than the field. Field evens
        // out both: it pads the short text again and cuts the long one to what is visible.
        EXPECT_EQ(TextAt(screen, Row, c.X, shownWidth), Field(result, shownWidth)) << Dump(screen);
        EXPECT_EQ(platform::WhereColumn(), c.CursorColumn);
        EXPECT_EQ(platform::WhereRow(), Row);
        EXPECT_EQ(platform::CurrentCursorShape(), c.Shape);
    }
}

// The default counts as untouched until a key moves the cursor, changes the text or switches the
// mode. Left, Home and Backspace at the first column do none of these, so the next character still
// replaces "ABC". Ins pressed twice ends in overwrite mode again but has touched the text, so 'x'
// goes over the 'A' and gives "xBC".
TEST(LineEditor, ReplaceDefaultReplacesOnlyAnUntouchedText) {
    RunCases({
        {"typing at once replaces", "ABC", 25, 50, true, Keys({TypeText("x"), {KeyEnter}}), "x", false, 26,
         Underline},
        {"Right first edits", "ABC", 25, 50, true, Keys({{KeyRight}, TypeText("x"), {KeyEnter}}), "AxC",
         false, 27, Underline},
        {"End first appends", "ABC", 25, 50, true, Keys({{KeyEnd}, TypeText("x"), {KeyEnter}}), "ABCx", false,
         29, Underline},
        {"Ins first inserts", "ABC", 25, 50, true, Keys({{KeyIns}, TypeText("x"), {KeyEnter}}), "xABC", false,
         26, Block},
        {"Del first edits", "ABC", 25, 50, true, Keys({{KeyDel}, TypeText("x"), {KeyEnter}}), "xC", false, 26,
         Underline},
        {"Left, Home and Backspace at the first column do not touch", "ABC", 25, 50, true,
         Keys({{KeyLeft, KeyHome, KeyBackspace}, TypeText("x"), {KeyEnter}}), "x", false, 26, Underline},
        {"Ins twice still counts as touched", "ABC", 25, 50, true,
         Keys({{KeyIns, KeyIns}, TypeText("x"), {KeyEnter}}), "xBC", false, 26, Underline},
        {"without ReplaceDefault typing overwrites", "ABC", 30, 45, false, Keys({TypeText("xy"), {KeyEnter}}),
         "xyC", false, 32, Underline},
    });
}

// Typing stops one column short of the width: at X 25 and width 50, 49 characters fit and the
// cursor rests on column 74, the last one of the field. An initial text may fill that column too,
// and End then puts the cursor on column 75, outside the field, where typing and deleting have no
// effect.
TEST(LineEditor, FieldWidthAndItsLastColumn) {
    // One character more than typing could enter, so that End goes past the field.
    const std::string fifty(50, 'a');
    RunCases({
        {"width 50 takes 49 characters", "", 25, 50, false,
         Keys({TypeText(std::string(55, 'q')), {KeyEnter}}), std::string(49, 'q'), false, 74, Underline},
        {"End past a full field; typing, Backspace and Del do nothing there; Left comes back", fifty, 25, 50,
         false, Keys({{KeyEnd}, TypeText("z"), {KeyBackspace, KeyDel, KeyLeft}, {KeyEnter}}), fifty, false,
         74, Underline},
        {"Backspace on the last column deletes the character before it", fifty, 25, 50, false,
         Keys({{KeyEnd, KeyLeft, KeyBackspace}, {KeyEnter}}), std::string(49, 'a'), false, 73, Underline},
        {"X 40 width 45 becomes 40", "", 40, 45, false, Keys({TypeText(std::string(45, 'w')), {KeyEnter}}),
         std::string(39, 'w'), false, 79, Underline},
        {"a text longer than the field comes back whole",
         std::string(60, 'L'),
         30,
         10,
         false,
         {KeyEnter},
         std::string(60, 'L'),
         false,
         30,
         Underline},
    });
}

// Width 5 leaves room for four typed characters. "ABCD" is therefore full: the first key cannot be
// inserted, the mode drops to overwrite, and "xy" replaces "AB". With "ABC" four steps right lead
// to the last column, column 14, where 'x' is still accepted; the blank skipped on the way becomes
// part of the result, "ABC x", and insert mode stays on.
TEST(LineEditor, InsertModeAndItsFallBackToOverwrite) {
    RunCases({
        {"insert full falls back to overwrite", "ABCD", 10, 5, false,
         Keys({{KeyIns}, TypeText("xy"), {KeyEnter}}), "xyCD", false, 12, Underline},
        {"an insertion on the last column still puts a character there", "ABC", 10, 5, false,
         Keys({{KeyIns, KeyRight, KeyRight, KeyRight, KeyRight}, TypeText("x"), {KeyEnter}}), "ABC x", false,
         15, Block},
        {"insert in the middle shifts the rest right", "ABC", 25, 50, false,
         Keys({{KeyRight, KeyIns}, TypeText("12"), {KeyEnter}}), "A12BC", false, 28, Block},
        {"Ins switches the block off again", "ABC", 25, 50, false, Keys({{KeyIns, KeyIns}, {KeyEnter}}),
         "ABC", false, 25, Underline},
    });
}

// Trailing blanks are cut from the result alone, not from the cursor position: three typed blanks
// return an empty string with the cursor on column 28. Esc hands back the edited text, "xBC",
// rather than the initial one, so a caller has to look at the Escaped flag to notice a cancelled
// edit.
TEST(LineEditor, DeletingAndTheResult) {
    RunCases({
        {"Del after the end does nothing", "AB", 25, 50, false, Keys({{KeyEnd, KeyDel}, {KeyEnter}}), "AB",
         false, 27, Underline},
        {"Del at the first column", "AB", 25, 50, false, Keys({{KeyDel}, {KeyEnter}}), "B", false, 25,
         Underline},
        {"Backspace after the end", "ABC", 25, 50, false, Keys({{KeyEnd, KeyBackspace}, {KeyEnter}}), "AB",
         false, 27, Underline},
        {"trailing blanks go, leading blanks stay",
         "  AB  ",
         25,
         50,
         false,
         {KeyEnter},
         "  AB",
         false,
         25,
         Underline},
        {"all blanks give the empty string", "", 25, 50, false, Keys({TypeText("   "), {KeyEnter}}), "",
         false, 28, Underline},
        {"Esc returns the edited text", "ABC", 30, 45, false, Keys({TypeText("x"), {KeyEsc}}), "xBC", true,
         31, Underline},
        {"control characters are typed, other extended keys ignored", "", 25, 50, false,
         Keys({{ExtendedKey(59), KeyUp}, TypeText("a\x01"), {KeyEnter}}), "a\x01", false, 27, Underline},
    });
}

// Bell and line feed would act on the console instead of showing: the field would lose
// its text and the redraw would run onto the row below.
TEST(LineEditor, BellAndLineFeedAreNotTyped) {
    // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
    // one. Home, Ins and 'x' then insert before "ab", which shifts the text and so makes the
    // editor draw it again.
    const std::vector<PcKey> script = Keys({TypeText("a\x07\x0a"
                                                     "b"),
                                            {KeyHome, KeyIns},
                                            TypeText("x"),
                                            {KeyEnter}});
    RunCases({{"bell and line feed", "", 30, 45, false, script, "xab", false, 31, Block}});
    // The same script runs again with the row below the field marked, since RunCases looks at the
    // field's own row and would miss damage there.
    HeadlessConsole console(script);
    WriteAt(Row + 1, 1, 7, std::string(79, '#'));
    bool escaped = true;
    EditLine("", 30, Row, 45, escaped, false);
    EXPECT_EQ(TextAt(console.Screen(), Row + 1, 1, 79), std::string(79, '#')) << Dump(console.Screen());
}

TEST(LineEditor, BlanksTheWholeFieldFirstAndLeavesTheRestOfTheRow) {
    HeadlessConsole console({KeyEnter});
    WriteAt(Row, 1, 7, std::string(80, '#'));
    bool escaped = true;
    EditLine("hi", 40, Row, 45, escaped, false);
    // The screen at the first key read shows the field as first drawn, before Enter could change
    // anything. Width 45 at column 40 is cut to 40 columns, so "hi" and 38 blanks must have
    // replaced the marks in columns 40 to 79.
    const auto screen = console.ScreensAtKeys().at(0);
    EXPECT_EQ(TextAt(screen, Row, 1, 39), std::string(39, '#'));
    EXPECT_EQ(TextAt(screen, Row, 40, 40), Field("hi", 40));
    EXPECT_EQ(CharAt(screen, Row, 80), '#') << "the last column is never part of the field";
}

TEST(LineEditor, DrawsInTheCurrentAttribute) {
    // Overwritten and inserted characters and the blank rest of the field are drawn at different
    // moments; checking all 45 columns covers the three of them.
    HeadlessConsole console(Keys({TypeText("ab"), {KeyIns}, TypeText("c"), {KeyEnter}}));
    platform::TextAttr = 0x1E;
    bool escaped = true;
    EXPECT_EQ(EditLine("", 30, Row, 45, escaped, false), "abc");
    EXPECT_TRUE(AttrsAre(console.Screen(), Row, 30, 45, 0x1E)) << Dump(console.Screen());
}

// Like EditCase, but for UTF-8 text, where bytes, characters and columns differ. Result holds the
// text as typed, while Shown holds what appears: "e" with a combining accent comes back as two
// code points but shows as the single letter é. X and Escaped are missing because these cases
// share one column and end with Enter.
struct HostEditCase {
    const char* Name;
    std::string Initial;
    int Width;
    bool ReplaceDefault;
    std::vector<PcKey> Script;  // ends with Enter
    std::string Result;
    std::string Shown;  // the field as the screen shows it, Width columns
    int CursorColumn;
    std::uint16_t Shape;
};

// The limit of one column less than the width is counted in columns here. In a field of 10, four
// wide characters take 8 columns and a fifth would need 10, so it is refused. In a field of 5, two
// wide characters fill the 4 usable columns: inserting "x" would make 5, so the editor overwrites
// the first one instead and leaves 3 columns in use.
TEST(LineEditor, HostTextGoesByCharacterAndTheFieldByColumns) {
    constexpr int X = 30;
    const std::string privet = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";        // привет
    const std::string nichi = "\xe6\x97\xa5", hon = "\xe6\x9c\xac", go = "\xe8\xaa\x9e";  // 日 本 語
    std::string vs16Run;  // enough to take every blank after the text
    for (int i = 0; i < 80; ++i) vs16Run += "\uFE0F";
    // The accent is a combining mark that takes no column of its own. The sequence is a man and a
    // woman linked by a zero width joiner, three code points that move, delete and show as one
    // character of two columns.
    const std::string acute = "\xcc\x81", family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9";
    const std::vector<HostEditCase> cases = {
        {"typed Cyrillic goes in", "", 10, false, Keys({TypeHostText(privet), {KeyEnter}}), privet,
         privet + "    ", X + 6, Underline},
        {"two columns each: 9 of the 10 columns take four", "", 10, false,
         Keys({TypeHostText(nichi + hon + go + nichi + hon), {KeyEnter}}), nichi + hon + go + nichi,
         nichi + hon + go + nichi + "  ", X + 8, Underline},
        {"Left and Backspace go by character", "", 10, false,
         Keys({TypeHostText(nichi + hon), {KeyLeft, KeyBackspace}, {KeyEnter}}), hon, hon + "        ", X,
         Underline},
        {"a typed mark joins its letter and the result keeps it as typed", "", 10, false,
         Keys({TypeHostText("e" + acute + "x"), {KeyEnter}}), "e" + acute + "x", "\xc3\xa9x        ", X + 2,
         Underline},
        {"Del takes the letter with its mark", "", 10, false,
         Keys({TypeHostText("e" + acute + "x"), {KeyHome, KeyDel}, {KeyEnter}}), "x", "x         ", X,
         Underline},
        {"an emoji sequence is one character", "", 10, false, Keys({TypeHostText(family + "a"), {KeyEnter}}),
         family + "a", family + "a       ", X + 3, Underline},
        {"Backspace takes the whole sequence", "", 10, false,
         Keys({TypeHostText(family), {KeyBackspace}, {KeyEnter}}), "", "          ", X, Underline},
        {"insert before wide characters", nichi + hon, 10, false,
         Keys({{KeyIns}, TypeHostText("x"), {KeyEnter}}), "x" + nichi + hon, "x" + nichi + hon + "     ",
         X + 1, Block},
        {"full for inserting a wide text falls back to overwrite", nichi + hon, 5, false,
         Keys({{KeyIns}, TypeHostText("x"), {KeyEnter}}), "x" + hon, "x" + hon + "  ", X + 1, Underline},
        {"Right over a Cyrillic letter, then overwrite", privet, 10, true,
         Keys({{KeyRight}, TypeHostText("x"), {KeyEnter}}), "\xd0\xbfx\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
         "\xd0\xbfx\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82    ", X + 2, Underline},
        {"a wide character does not go on the last column", "abcdefgh", 10, false,
         Keys({{KeyEnd}, TypeHostText(nichi), {KeyEnter}}), "abcdefgh", "abcdefgh  ", X + 8, Underline},
        {"a CP437 key types its character", "", 10, false, Keys({{CharKey(0x82)}, {KeyEnter}}), "\xc3\xa9",
         "\xc3\xa9         ", X + 1, Underline},
        // Overwriting a narrow character with a wide one moves the rest of the text a column
        // on: it may not go past the field's last typed column, where it would be hidden
        // from the user and still be part of the command.
        {"a wide character over a narrow one while the text has room", "abcdefgh", 10, false,
         Keys({TypeHostText(nichi + hon), {KeyEnter}}), nichi + "bcdefgh", nichi + "bcdefgh ", X + 2,
         Underline},
        {"a wide character over a narrow one in a full text does nothing", "abcdefghi", 10, false,
         Keys({TypeHostText(nichi), {KeyEnter}}), "abcdefghi", "abcdefghi ", X, Underline},
        // Variation selectors with no base are one stand-in together: a deletion between
        // two runs of them joins them, and the text takes fewer columns than before.
        {"a text that shrinks leaves no old character in the field", "", 10, false,
         Keys({TypeHostText(vs16Run), TypeHostText("\u202E\uFE0F"), {KeyLeft, KeyLeft, KeyDel, KeyEnter}}),
         vs16Run + "\uFE0F", "?         ", X + 1, Underline},
        {"Backspace past a text that shrank takes a blank, never a piece of the text", "", 10, false,
         Keys({TypeHostText(vs16Run), {KeyRight, KeyRight, KeyRight, KeyBackspace, KeyEnter}}), vs16Run,
         "?         ", X + 3, Underline},
        {"a full text untouched is replaced first", "abcdefghi", 10, true,
         Keys({TypeHostText(nichi), {KeyEnter}}), nichi, nichi + "        ", X + 2, Underline},
        {"in insert mode too, once full for inserting", "abcdefghi", 10, false,
         Keys({{KeyIns}, TypeHostText(nichi + "x"), {KeyEnter}}), "xbcdefghi", "xbcdefghi ", X + 1,
         Underline},
        {"a text longer than the field is overwritten only column for column", "abcdefghijkl", 10, false,
         Keys({TypeHostText("x" + nichi), {KeyEnter}}), "xbcdefghijkl", "xbcdefghij", X + 1, Underline},
    };
    for (const HostEditCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HeadlessConsole console(c.Script);
        platform::TextAttr = 7;
        // Starts as true because these scripts end with Enter, which has to clear it.
        bool escaped = true;
        EXPECT_EQ(EditLine(c.Initial, X, Row, c.Width, escaped, c.ReplaceDefault), c.Result);
        EXPECT_FALSE(escaped);
        EXPECT_EQ(console.ScreensAtKeys().size(), c.Script.size()) << "every key of the script was read";
        // ShownText reads the host characters kept beside the cells. TextAt would give the CP437
        // bytes, where Cyrillic and Japanese are just question marks.
        EXPECT_EQ(ShownText(console.Screen(), console.Host(), Row, X, c.Width), c.Shown);
        EXPECT_EQ(platform::WhereColumn(), c.CursorColumn);
        EXPECT_EQ(platform::CurrentCursorShape(), c.Shape);
    }
}

}  // namespace
