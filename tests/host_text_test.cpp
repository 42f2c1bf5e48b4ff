// Host text as the screen's characters (clusters, NFC, widths, stand-ins), the matcher's
// characters and simple case folding.
#include "platform/text/host_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// The characters as text and columns, "?" marking a stand-in: "a:1 日:2 ?:1".
std::string Shown(std::string_view text) {
    std::string shown;
    std::size_t covered = 0;
    for (const TextCharacter& c : SplitHostText(text)) {
        if (!shown.empty()) shown += ' ';
        shown += c.StandIn ? std::string("?") : c.Text;
        shown += ':' + std::to_string(c.Columns);
        EXPECT_EQ(c.Offset, covered) << "pieces leave a gap or overlap";
        EXPECT_GE(c.Length, 1u);
        EXPECT_EQ(c.StandIn, c.Text == "?" && text.substr(c.Offset, c.Length) != "?");
        covered += c.Length;
    }
    EXPECT_EQ(covered, text.size()) << "pieces do not cover the text";
    return shown;
}

struct SplitCase {
    const char* What;
    std::string Text;
    std::string Shown;
    int Columns;
};

TEST(HostText, SplitsIntoScreenCharacters) {
    const SplitCase cases[] = {
        {"ASCII", "A.txt", "A:1 .:1 t:1 x:1 t:1", 5},
        {"Cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f:1 \xd1\x80:1 \xd0\xb8:1", 3},
        {"CJK wide",
         "\xe6\x97\xa5\xe6\x9c\xac"
         "a",
         "\xe6\x97\xa5:2 \xe6\x9c\xac:2 a:1", 5},
        {"fullwidth A", "\xef\xbc\xa1", "\xef\xbc\xa1:2", 2},
        {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80:2", 2},
        {"emoji with skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd:2", 2},
        {"emoji joined by ZWJ", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9:2", 2},
        {"heart, in text and in emoji form",
         "\xe2\x9d\xa4"
         "a\xe2\x9d\xa4\xef\xb8\x8f",
         "\xe2\x9d\xa4:1 a:1 \xe2\x9d\xa4\xef\xb8\x8f:2", 4},
        {"flag", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa:2", 2},
        {"decomposed e acute composes", "e\xcc\x81x", "\xc3\xa9:1 x:1", 2},
        {"decomposed Hangul composes", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", "\xed\x95\x9c:2", 2},
        {"mark without a composed form joins", "q\xcc\x83", "q\xcc\x83:1", 1},
        {"Angstrom sign to its NFC form", "\xe2\x84\xab", "\xc3\x85:1", 1},
        {"lone mark at the start",
         "\xcc\x81\xcc\x82"
         "a",
         "?:1 a:1", 2},
        {"RLO",
         "a\xe2\x80\xae"
         "b",
         "a:1 ?:1 b:1", 3},
        {"LRM, RLM", "\xe2\x80\x8e\xe2\x80\x8f", "?:1 ?:1", 2},
        {"isolates", "\xe2\x81\xa6\xe2\x81\xa9", "?:1 ?:1", 2},
        {"ZWSP",
         "a\xe2\x80\x8b"
         "b",
         "a:1 ?:1 b:1", 3},
        {"ZWNJ after a letter",
         "a\xe2\x80\x8c"
         "b",
         "a:1 ?:1 b:1", 3},
        {"ZWJ joining nothing",
         "a\xe2\x80\x8d"
         "b",
         "a:1 ?:1 b:1", 3},
        {"ZWJ at the end", "\xf0\x9f\x91\xa8\xe2\x80\x8d", "\xf0\x9f\x91\xa8:2 ?:1", 3},
        {"BOM",
         "\xef\xbb\xbf"
         "a",
         "?:1 a:1", 2},
        {"soft hyphen",
         "a\xc2\xad"
         "b",
         "a:1 ?:1 b:1", 3},
        {"unassigned, private use", "\xf3\xa0\x82\x80\xf3\xb0\x80\x80", "?:1 \xf3\xb0\x80\x80:1", 2},
        // Letters that draw nothing (the Hangul fillers): a name of them would look blank.
        {"Hangul fillers",
         "\xe3\x85\xa4"
         "a\xef\xbe\xa0",
         "?:1 a:1 ?:1", 3},
        {"a leading filler with its vowel",
         "\xe1\x85\x9f\xe1\x85\xa1"
         "b",
         "?:1 b:1", 2},
        // A vowel or final jamo joins only a leading one; alone a terminal puts it on the
        // cell before.
        {"Hangul vowel and final jamo alone",
         "a\xe1\x85\xa1\xe1\x86\xab"
         "b",
         "a:1 ?:1 b:1", 3},
        {"noncharacter", "\xef\xbf\xbf", "?:1", 1},
        {"controls", std::string("a\x1b[\x00\x7f\xc2\x85", 7), "a:1 ?:1 [:1 ?:1 ?:1 ?:1", 6},
        {"line separator", "\xe2\x80\xa8", "?:1", 1},
        {"invalid bytes each a stand-in", "\xff\xc3(\xe2\x82", "?:1 ?:1 (:1 ?:1 ?:1", 5},
        {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "?:1 ?:1 ?:1 ?:1 ?:1", 5},
        {"mark after a stand-in has no base", "\xff\xcc\x81", "?:1 ?:1", 2},
        {"empty", "", "", 0},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(Shown(c.Text), c.Shown) << c.What;
        EXPECT_EQ(ColumnsOf(c.Text), c.Columns) << c.What;
    }
}

TEST(HostText, PileOfMarksIsCutAndItsRestIsOneStandIn) {
    std::string text = "a";
    for (int i = 0; i < 100; ++i) text += "\xcc\x81";
    const std::vector<TextCharacter> pieces = SplitHostText(text);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0].StandIn);
    EXPECT_LT(pieces[0].Text.size(), 80u);
    EXPECT_TRUE(pieces[1].StandIn);
    EXPECT_EQ(pieces[1].Offset + pieces[1].Length, text.size());
}

TEST(HostText, FittingColumnsLeavesOutAWideCharacterThatWouldPassTheEnd) {
    const std::string text =
        "ab\xe6\x97\xa5"
        "c";  // ab日c: 5 columns
    EXPECT_EQ(BytesFittingColumns(text, 2), 2u);
    EXPECT_EQ(BytesFittingColumns(text, 3), 2u);
    EXPECT_EQ(BytesFittingColumns(text, 4), 5u);
    EXPECT_EQ(BytesFittingColumns(text, 9), text.size());
    EXPECT_EQ(BytesFittingColumns("e\xcc\x81z", 1), 3u);  // the mark goes with its base
    EXPECT_EQ(BytesFittingColumns("abcdef", 4), 4u);
    EXPECT_EQ(BytesFittingColumns("abc", 0), 0u);
}

TEST(HostText, SpelledWithStandInsAndFittedToColumns) {
    // Clusters stay as spelled (a decomposed é stays decomposed); each stand-in is "?".
    EXPECT_EQ(WithStandIns("e\xcc\x81\xd0\x9f\x1b[2J\xe2\x80\xae\xff\xfe"), "e\xcc\x81\xd0\x9f?[2J???");
    EXPECT_EQ(WithStandIns("plain.txt"), "plain.txt");
    EXPECT_EQ(FitToColumns("ab\xe6\x97\xa5", 5), "ab\xe6\x97\xa5 ");
    EXPECT_EQ(FitToColumns("ab\xe6\x97\xa5", 3), "ab ");  // the wide one would pass the end
    EXPECT_EQ(FitToColumns("abcdef", 4), "abcd");
    EXPECT_EQ(FitToColumns("", 2), "  ");
}

TEST(HostText, WholeCharactersWithinABytesLimit) {
    const std::string text =
        "ab\xd0\x9f"
        "e\xcc\x81";  // a b П é(decomposed)
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4},
                                                         {5, 4}, {6, 4}, {7, 7}, {99, 7}};
    for (const auto& [limit, bytes] : cases) EXPECT_EQ(BytesOfWholeCharacters(text, limit), bytes) << limit;
}

TEST(HostText, BytesOfTheFirstCharacters) {
    const std::string text =
        "ab\xd0\x9f"
        "e\xcc\x81\xff";
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {3, 4}, {4, 7}, {5, 8}, {9, 8}};
    for (const auto& [count, bytes] : cases) EXPECT_EQ(BytesOfCharacters(text, count), bytes) << count;
}

TEST(HostText, PreviousCharacterStepsOverAWholeCluster) {
    const std::string text =
        "a\xd0\x9f"
        "e\xcc\x81\xe6\x97\xa5\xff";  // a П é 日 <ff>
    const std::size_t starts[] = {0, 1, 3, 6, 9};
    for (std::size_t i = 1; i < std::size(starts); ++i)
        EXPECT_EQ(PreviousHostCharacter(text, starts[i]), starts[i - 1]) << i;
    EXPECT_EQ(PreviousHostCharacter(text, text.size()), 9u);
    EXPECT_EQ(PreviousHostCharacter(text, 5), 3u);  // inside é: back to its start
}

TEST(HostText, MatchCharactersAreSequencesOrSingleInvalidBytes) {
    const std::string text = "a\xd0\x9f\xe6\x97\xa5\xf0\x9f\x98\x80\xff\xe2\x82";
    std::vector<std::pair<char32_t, int>> seen;
    for (std::size_t at = 0; at < text.size();) {
        const MatchCharacter c = NextMatchCharacter(text, at);
        seen.emplace_back(c.Code, c.Length);
        at += c.Length;
    }
    const std::vector<std::pair<char32_t, int>> expected = {{U'a', 1},
                                                            {U'\u041F', 2},
                                                            {U'\u65E5', 3},
                                                            {U'\U0001F600', 4},
                                                            {InvalidByteCode(0xFF), 1},
                                                            {InvalidByteCode(0xE2), 1},
                                                            {InvalidByteCode(0x82), 1}};
    EXPECT_EQ(seen, expected);
    EXPECT_NE(InvalidByteCode(0xFF), FoldCase(U'\u00FF'));
}

TEST(HostText, SimpleCaseFolding) {
    const std::pair<char32_t, char32_t> same[] = {
        {U'A', U'a'},
        {U'Z', U'z'},
        {U'\u00DC', U'\u00FC'},  // Ü ü
        {U'\u00C0', U'\u00E0'},
        {U'\u0178', U'\u00FF'},  // À à, Ÿ ÿ
        {U'\u03A3', U'\u03C3'},
        {U'\u03C2', U'\u03C3'},  // Σ σ ς
        {U'\u041F', U'\u043F'},
        {U'\u0401', U'\u0451'},  // П п, Ё ё
        {U'\u1E9E', U'\u00DF'},  // ẞ ß
        {U'\u00B5', U'\u03BC'},
        {U'\u212A', U'k'},  // micro mu, Kelvin k
        {U'\u0531', U'\u0561'},
        {U'\u13A0', U'\uAB70'},          // Armenian, Cherokee
        {U'\U00010400', U'\U00010428'},  // Deseret
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(FoldCase(a), FoldCase(b))
            << std::hex << static_cast<std::uint32_t>(a) << " " << static_cast<std::uint32_t>(b);
    const std::pair<char32_t, char32_t> apart[] = {
        {U'\u0131', U'I'}, {U'\u0131', U'i'}, {U'\u0130', U'i'}, {U'\u0130', U'I'},  // Turkish i's
        {U'\u00DF', U's'}, {U'a', U'\u00E0'}, {U'\u0435', U'e'},                     // ß, accent, Cyrillic e
        {U'[', U'{'},      {U'@', U'`'},
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(FoldCase(a), FoldCase(b))
            << std::hex << static_cast<std::uint32_t>(a) << " " << static_cast<std::uint32_t>(b);
    EXPECT_EQ(FoldCase(U'\u00DF'), U'\u00DF');
    EXPECT_EQ(FoldCase(U'\u0130'), U'\u0130');
    EXPECT_EQ(FoldCase(InvalidByteCode(0xC4)), InvalidByteCode(0xC4));
    EXPECT_EQ(FoldCase(U'1'), U'1');
}

}  // namespace

namespace {

struct SortRecord {
    std::string Name;
    std::string Line;
};

TEST(HostTextSort, CP437TextByLinesAndNamesBeyondItByFoldedCodePoints) {
    EXPECT_TRUE(IsCp437Text("na\xc3\xafve caf\xc3\xa9.txt"));
    EXPECT_TRUE(
        IsCp437Text("\xc3\x9c"
                    "berweisung.txt"));
    EXPECT_FALSE(IsCp437Text("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt"));
    EXPECT_FALSE(IsCp437Text("tab\there"));  // the line shows "?"
    EXPECT_FALSE(IsCp437Text("bad\xff.txt"));

    // In order: each record must go before the one after it.
    const std::vector<SortRecord> ordered = {
        {"B.TXT", " B.TXT"},  // CP437 text: by the lines' bytes, case and all
        {"a.txt", " a.txt"},
        {"\xc3\x9c"
         "ber.txt",
         " \x9a"
         "ber.txt"},  // Ü is 9Ah: after ASCII
        // Beyond CP437: after all of it, by folded code points (σ U+3C3 before п U+43F),
        {"\xce\xa3\xce\xbf\xcf\x86\xce\xbf\xcf\x82.a", " ?????.a"},
        {"\xd0\x9f\xd1\x80\xd0\xb8.txt", " ???.txt 3"},  // then П and п, folded alike, by line,
        {"\xd0\x9f\xd1\x80\xd0\xb8.txt", " ???.txt 4"},
        {"\xd0\xbf\xd1\x80\xd0\xb8.txt", " ???.txt 4"},  // then by bytes
        {"\xe6\x97\xa5.txt", " ??.txt"},
        {"\xff.txt", " ?.txt"},  // a byte that is not UTF-8 after every code point
    };
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        const SortRecord &a = ordered[i], &b = ordered[i + 1];
        EXPECT_LT(CompareForSort(a.Name, a.Line, b.Name, b.Line), 0) << i;
        EXPECT_GT(CompareForSort(b.Name, b.Line, a.Name, a.Line), 0) << i;
    }
    EXPECT_EQ(CompareForSort("x.txt", " X", "x.txt", " X"), 0);
    // Two CP437 names with the same line are equal for the sort, as they always were.
    EXPECT_EQ(CompareForSort("averylongname1.txt", " averylo~.txt", "averylongname2.txt", " averylo~.txt"),
              0);
}

}  // namespace
