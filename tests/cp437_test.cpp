// The CP437 character map: glyphs to Unicode and back, UTF-8 conversion, ASCII stand-ins.
#include "platform/text/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace platform;

TEST(Cp437, GlyphsOfKnownBytes) {
    const std::pair<int, char32_t> cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'},
        {0x1B, U'\u2190'}, {0x41, U'A'},      {0x7F, U'\u2302'}, {0x82, U'\u00E9'}, {0xB3, U'\u2502'},
        {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [byte, glyph] : cases)
        EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), glyph) << "byte " << byte;
}

TEST(Cp437, EveryByteHasItsOwnPrintableGlyphAndComesBack) {
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " shares its glyph";
        EXPECT_FALSE(glyph < 32 || (glyph >= 127 && glyph < 160)) << "byte " << byte << " maps to a control";
        if (byte >= 32) {
            EXPECT_EQ(UnicodeToCp437(glyph), byte);
        }
    }
    EXPECT_EQ(UnicodeToCp437(U'\u263A'), 1);     // glyph of 1 read back
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);    // euro sign
    EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // beta, drawn like sharp s
}

TEST(Cp437, Utf8ToCp437) {
    EXPECT_EQ(Utf8ToCp437("caf\xc3\xa9"), "caf\x82");
    EXPECT_EQ(Utf8ToCp437("\xe2\x82\xac"
                          "1"),
              "?1");
    EXPECT_EQ(Utf8ToCp437("\xe2\x82\xac", '_'), "_");
    // Not valid UTF-8: byte for byte.
    EXPECT_EQ(Utf8ToCp437("caf\xe9"), "caf\xe9");
    EXPECT_EQ(Utf8ToCp437("a\x1b[2Jb\x7f"), "a\x1b[2Jb\x7f");
    EXPECT_EQ(Utf8ToCp437("a\x1b[2Jb\x7f", '?', true), "a?[2Jb?");
    EXPECT_EQ(Utf8ToCp437("\xe9\x01", '?', true), "\xe9?");
    // The glyphs of control bytes (bullet, inverse bullet and circle, music note, arrow)
    // would act as bell, backspace, line feed, carriage return and escape as CP437 bytes.
    EXPECT_EQ(Utf8ToCp437("x\u2022\u25D8\u25D9\u266A\u2190[2Jy", '?', true), "x?????[2Jy");
    EXPECT_EQ(Utf8ToCp437("\u2022\u263A"), "\x07\x01");
}

TEST(Cp437, IsValidUtf8RejectsMalformedForms) {
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("plain \xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80"));
    for (const char* bad :
         {"\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xfe"})
        EXPECT_FALSE(IsValidUtf8(bad)) << "accepted a malformed sequence";
}

TEST(Cp437, AsciiStandInsArePrintable) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = Cp437ToAscii(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(c >= 32 && c < 127) << "byte " << byte;
        if (byte >= 32 && byte < 127) {
            EXPECT_EQ(c, byte);
        }
    }
    EXPECT_EQ(Cp437ToAscii(0xC4), '-');
    EXPECT_EQ(Cp437ToAscii(0xB3), '|');
    EXPECT_EQ(Cp437ToAscii(0xDA), '+');
    EXPECT_EQ(Cp437ToAscii(0x82), 'e');
}
