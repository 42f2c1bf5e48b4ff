// The display line of a found file: columns, cuts, date and attribute rules, shown names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/host_text.hpp"
#include "search/entry_line.hpp"
#include "shell/presentation.hpp"

namespace {

std::uint32_t Packed(int year, int month, int day) {
    const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
    return date << 16 | 0x5A3Fu;  // a time half that must not show
}

class EntryLine : public ::testing::Test {
protected:
    void TearDown() override { MonoMode = false; }
};

TEST_F(EntryLine, LinesInBothPresentations) {
    struct Case {
        bool Mono;
        const char* Name;
        std::int64_t Size;
        std::uint32_t DateTime;
        std::uint8_t Attr;
        std::string Expected;
    };
    const std::uint32_t march88 = Packed(1988, 3, 17);
    const Case cases[] = {
        // The worked example, then the same file without the leading blank.
        {false, "LETTER.DOC", 512, march88, 0x21, " LETTER.DOC        512   3/17/88 A  R "},
        {true, "LETTER.DOC", 512, march88, 0x21, "LETTER.DOC        512   3/17/88 A  R "},
        // A 12-character name still has its separating blank; size 0 is seven blanks and 0.
        {false, "ABCDEFGH.TXT", 0, march88, 0x20, " ABCDEFGH.TXT        0   3/17/88 A    "},
        // 8 digits fill the field exactly.
        {false, "A", 12345678, march88, 0x00, " A            12345678   3/17/88      "},
        // 9 digits push the fields right; colour cuts the last column at 38, mono keeps it.
        {false, "BIG.ISO", 123456789, march88, 0x21, " BIG.ISO      123456789   3/17/88 A  R"},
        {true, "BIG.ISO", 123456789, march88, 0x21, "BIG.ISO      123456789   3/17/88 A  R "},
        // Sizes past 32 bits are shown as they are; mono cuts from 10 digits on.
        {true, "HUGE.IMG", 5000000000, march88, 0x21, "HUGE.IMG     5000000000   3/17/88 A  R"},
        {false, "HUGE.IMG", 5000000000, march88, 0x21, " HUGE.IMG     5000000000   3/17/88 A  "},
        // The largest size: the line ends inside the date.
        {false, "X", INT64_MAX, march88, 0x20, " X            9223372036854775807   3/"},
        {true, "X", INT64_MAX, march88, 0x20, "X            9223372036854775807   3/1"},
        // A long host name is shown by the 12-character rule.
        {false, "averylongname.pdf", 7, march88, 0x20, " averylo~.pdf        7   3/17/88 A    "},
        // Other names by their cells' CP437 bytes, one a column: the fields stay put.
        {false, "caf\xC3\xA9.txt", 7, march88, 0x20, " caf\x82.txt            7   3/17/88 A    "},
        {true, "日本語ファイル.txt", 7, march88, 0x20, "??????~.txt         7   3/17/88 A    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        MonoMode = c.Mono;
        const std::string line = FormatEntryLine(c.Name, c.Size, c.DateTime, c.Attr);
        EXPECT_EQ(line, c.Expected);
        EXPECT_LE(line.size(), 38u);

        // The line the read-ahead prepares, its date written by the walk: the same line,
        // and none for a name beyond printable ASCII. It reads the presentation it is given.
        MonoMode = !c.Mono;
        EntryLineBuffer prepared;
        std::size_t dateAt = 0;
        const std::size_t length = PrepareEntryLine(prepared, c.Mono, c.Name, c.Size, c.Attr, dateAt);
        if (!platform::IsPrintableAscii(c.Name)) {
            EXPECT_EQ(length, 0u);
            continue;
        }
        CompleteEntryLine(prepared, length, dateAt, c.DateTime);
        EXPECT_EQ(std::string(prepared.data(), length), c.Expected);
    }
}

TEST_F(EntryLine, DateRules) {
    struct Case {
        int Year, Month, Day;
        const char* Expected;
    };
    const Case cases[] = {
        {1988, 3, 17, " 3/17/88"},  {1980, 1, 1, " 1/01/80"},   {1999, 12, 5, "12/05/99"},
        {1995, 1, 31, " 1/31/95"},  {2000, 10, 9, "10/09/00"},  {2099, 11, 30, "11/30/99"},
        {2100, 2, 28, " 2/28/00"},  {2107, 12, 31, "12/31/07"}, {1990, 0, 0, " 0/00/90"},
        {2001, 15, 31, "15/31/01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FormatDate(Packed(c.Year, c.Month, c.Day)), c.Expected);
    }
    // A prepared line takes each date as it comes, also one that follows the same date
    // at another time of day, or another date after it.
    EntryLineBuffer line;
    std::size_t dateAt = 0;
    const std::size_t length = PrepareEntryLine(line, true, "A.TXT", 1, 0x20, dateAt);
    for (const Case& c : {cases[0], cases[0], cases[1], cases[0], cases[2], cases[2]}) {
        const std::uint32_t packed = Packed(c.Year, c.Month, c.Day) ^ (c.Day & 1);  // another time
        CompleteEntryLine(line, length, dateAt, packed);
        EXPECT_EQ(std::string(line.data() + dateAt, 8), c.Expected);
    }
}

TEST_F(EntryLine, AttributeRows) {
    struct Case {
        std::uint8_t Attr;
        const char* Expected;
    };
    const Case cases[] = {
        {0x00, "     "}, {0x20, "A    "}, {0x21, "A  R "}, {0x27, "ASHR "}, {0x07, " SHR "}, {0x10, "DIR  "},
        {0x11, "DIR  "}, {0x12, "DIR H"}, {0x17, "DIRSH"}, {0x28, "VOL  "}, {0x18, "VOL  "}, {0x03, "  HR "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Attr));
        EXPECT_EQ(FormatAttributes(c.Attr), c.Expected);
    }
}

TEST_F(EntryLine, DisplayNameRule) {
    struct Case {
        const char* HostName;
        const char* Shown;
    };
    const Case cases[] = {
        {"LETTER.DOC", "LETTER.DOC"},
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"name with bl", "name with bl"},
        {"averylongname.pdf", "averylo~.pdf"},
        {"README.markdown", "README~.mar"},
        {"a-very-long-name", "a-very-long~"},
        {"name with blank.txt", "name wi~.txt"},
        {"archive.tar.gz.backup", "archive~.bac"},
        {".bash_history_x", ".bash_histo~"},   // the only dot is the first character
        {".config.settings", ".config~.set"},  // a leading dot and a real extension
        {"trailingdots1.", "trailingdo~."},    // the extension mark is the dot alone
        {"x.verylongextension", "x~.ver"},
        // Host text for the screen, counted in columns: a wide character takes two, and
        // one that would straddle the base's last column is left out.
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"na\xC3\xAFve caf\xC3\xA9.txt", "na\xC3\xAFve c~.txt"},
        {"Привет.txt", "Привет.txt"},
        {"日本語ファイル.txt", "日本語~.txt"},
        {"日本語ファイル.テキスト", "日本~.テキス"},
        {"😀😀😀😀😀😀.png", "😀😀😀~.png"},
        {"Überweisung.txt", "Überwei~.txt"},
        {"U\xCC\x88"
         "berweisung.txt",
         "Überwei~.txt"},  // decomposed: shown composed
        // Whatever could hide or reorder text, a control character, a byte that is not
        // UTF-8: each a "?", so no name can pass for another.
        {"tab\there", "tab?here"},
        {"evil\xE2\x80\xAEtxt.exe", "evil?txt.exe"},
        {"zero\xE2\x80\x8Bwidth", "zero?width"},
        {"bad\xFF\xFEname", "bad??name"},
        // Characters, not bytes, are counted: 13 two-byte characters and an extension.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9.txt",
         "ééééééé~.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.HostName);
        const std::string shown = DisplayName(c.HostName);
        EXPECT_EQ(shown, c.Shown);
        EXPECT_LE(platform::ColumnsOf(shown), 12);
    }
}

}  // namespace
