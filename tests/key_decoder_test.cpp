// Key decoding: terminal key sequences and characters into PC key codes.
#include "platform/terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using platform::KeyDecoder;
using platform::PcKey;

namespace {

// All keys the decoder gives for bytes fed at once, after the Esc wait has passed.
std::vector<PcKey> DecodeAll(const std::string& bytes, bool utf8 = true) {
    KeyDecoder decoder(utf8);
    decoder.Feed(bytes, 0);
    std::vector<PcKey> keys;
    while (auto key = decoder.Next(1000)) keys.push_back(*key);
    return keys;
}

// Keys as (char,scan), with the code point when the key carries one: (0,0,U+41F).
std::string Show(const std::vector<PcKey>& keys) {
    std::string text;
    for (const PcKey& key : keys) {
        text += "(" + std::to_string(key.Char) + "," + std::to_string(key.Scan);
        if (key.CodePoint != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, ",U+%X", static_cast<unsigned>(key.CodePoint));
            text += hex;
        }
        text += ")";
    }
    return text;
}

PcKey Ext(int scan) { return PcKey{0, static_cast<std::uint8_t>(scan)}; }
PcKey Chr(int c) { return PcKey{static_cast<std::uint8_t>(c), 0}; }

struct SequenceCase {
    const char* Name;
    std::string Bytes;
    PcKey Expected;
};

}  // namespace

TEST(KeyDecoder, SequencesOfTheCommonTerminalsGiveOnePcKey) {
    const std::vector<SequenceCase> cases = {
        // xterm and tmux, normal and application cursor mode
        {"up csi", "\x1b[A", Ext(72)},
        {"down csi", "\x1b[B", Ext(80)},
        {"right csi", "\x1b[C", Ext(77)},
        {"left csi", "\x1b[D", Ext(75)},
        {"up ss3", "\x1bOA", Ext(72)},
        {"left ss3", "\x1bOD", Ext(75)},
        {"home csi H", "\x1b[H", Ext(71)},
        {"end csi F", "\x1b[F", Ext(79)},
        {"home ss3", "\x1bOH", Ext(71)},
        {"end ss3", "\x1bOF", Ext(79)},
        {"home tilde", "\x1b[1~", Ext(71)},
        {"insert", "\x1b[2~", Ext(82)},
        {"delete", "\x1b[3~", Ext(83)},
        {"end tilde", "\x1b[4~", Ext(79)},
        {"page up", "\x1b[5~", Ext(73)},
        {"page down", "\x1b[6~", Ext(81)},
        {"f1 ss3", "\x1bOP", Ext(59)},
        {"f4 ss3", "\x1bOS", Ext(62)},
        {"f5", "\x1b[15~", Ext(63)},
        {"f6", "\x1b[17~", Ext(64)},
        {"f10", "\x1b[21~", Ext(68)},
        // modifiers are ignored
        {"ctrl up", "\x1b[1;5A", Ext(72)},
        {"shift f1", "\x1b[1;2P", Ext(59)},
        {"ctrl delete", "\x1b[3;5~", Ext(83)},
        {"ss3 with modifier", "\x1bO5C", Ext(77)},
        {"shift tab", "\x1b[Z", Chr(9)},
        // Linux console and screen
        {"linux f1", "\x1b[[A", Ext(59)},
        {"linux f5", "\x1b[[E", Ext(63)},
        {"f1 tilde (rxvt, screen)", "\x1b[11~", Ext(59)},
        // rxvt
        {"rxvt home", "\x1b[7~", Ext(71)},
        {"rxvt end", "\x1b[8~", Ext(79)},
        {"rxvt ctrl delete", "\x1b[3^", Ext(83)},
        {"rxvt shift insert", "\x1b[2$", Ext(82)},
        {"rxvt shift up", "\x1b[a", Ext(72)},
        {"rxvt ctrl left", "\x1bOd", Ext(75)},
        // keypad in application mode
        {"keypad enter", "\x1bOM", Chr(13)},
        {"keypad 7", "\x1bOw", Chr('7')},
        // characters
        {"enter", "\r", Chr(13)},
        {"tab", "\t", Chr(9)},
        {"delete byte", "\x7f", Chr(8)},
        {"backspace byte", "\x08", Chr(8)},
        {"ctrl a", "\x01", Chr(1)},
        {"ctrl z", "\x1a", Chr(26)},
        {"ctrl space", std::string(1, '\0'), Ext(3)},
        {"letter", "q", Chr('q')},
        {"e acute", "\xc3\xa9", Chr(0x82)},
        {"box drawing", "\xe2\x94\x80", Chr(0xC4)},
        {"sharp s", "\xc3\x9f", Chr(0xE1)},
    };
    for (const auto& c : cases) {
        const std::vector<PcKey> keys = DecodeAll(c.Bytes);
        ASSERT_EQ(keys.size(), 1u) << c.Name << ": " << Show(keys);
        EXPECT_EQ(keys[0].Char, c.Expected.Char) << c.Name;
        EXPECT_EQ(keys[0].Scan, c.Expected.Scan) << c.Name;
    }
}

TEST(KeyDecoder, CharactersBeyondAsciiCarryTheirCodePoint) {
    // With a CP437 form it is the key's character too; without, the key is 0, 0, which
    // only the prompts take (as host text).
    const std::pair<std::string, std::string> cases[] = {
        {"\xc3\xa9", "(130,0,U+E9)"},                    // é
        {"\xce\xb2", "(225,0,U+3B2)"},                   // β: drawn like ß, still β
        {"\xd0\xbf\xd1\x80", "(0,0,U+43F)(0,0,U+440)"},  // пр
        {"\xe2\x82\xac", "(0,0,U+20AC)"},                // euro sign
        {"\xe6\x97\xa5", "(0,0,U+65E5)"},                // 日
        {"\xf0\x9f\x98\x80"
         "b",
         "(0,0,U+1F600)(98,0)"},               // emoji
        {"e\xcc\x81", "(101,0)(0,0,U+301)"},   // e and a combining acute
        {"\xe2\x80\xae", "(0,0,U+202E)"},      // a format character is typed too
        {"\x1b[1087u", "(0,0,U+43F)"},         // CSI u with a Cyrillic code
        {"\x1b[1087;2;1055u", "(0,0,U+41F)"},  // and its shifted text
    };
    for (const auto& [bytes, keys] : cases) EXPECT_EQ(Show(DecodeAll(bytes)), keys) << bytes;
}

TEST(KeyDecoder, WhatHasNoPcFormIsDropped) {
    // C1 controls, private use, unassigned code points, focus and mouse reports, unknown
    // sequences, bad UTF-8.
    EXPECT_EQ(Show(DecodeAll("\xc2\x85"
                             "a")),
              "(97,0)");  // NEL
    EXPECT_EQ(Show(DecodeAll("\xee\x80\x80"
                             "b")),
              "(98,0)");  // private use
    EXPECT_EQ(Show(DecodeAll("\xf3\xa0\x82\x80"
                             "b")),
              "(98,0)");  // unassigned
    EXPECT_EQ(Show(DecodeAll("\x1b[I\x1b[O"
                             "c")),
              "(99,0)");  // focus in/out
    EXPECT_EQ(Show(DecodeAll("\x1b[<0;3;4M"
                             "d")),
              "(100,0)");  // SGR mouse
    EXPECT_EQ(Show(DecodeAll("\x1b[99~"
                             "e")),
              "(101,0)");
    EXPECT_EQ(Show(DecodeAll("\xff\xc3"
                             "f")),
              "(102,0)");  // invalid, truncated
}

TEST(KeyDecoder, LatinOneInputWhenTheLocaleIsNotUtf8) {
    EXPECT_EQ(Show(DecodeAll("\xe9", false)), "(130,0,U+E9)");
    EXPECT_EQ(Show(DecodeAll("\xa4"
                             "x",
                             false)),
              "(120,0)");  // currency sign: no CP437 form
}

TEST(KeyDecoder, LoneEscapeIsToldByTheWait) {
    KeyDecoder decoder;
    decoder.Feed("\x1b", 100);
    EXPECT_FALSE(decoder.Next(110).has_value()) << "may still be the start of a sequence";
    ASSERT_TRUE(decoder.MsUntilTimeout(110).has_value());
    EXPECT_EQ(*decoder.MsUntilTimeout(110), 15);
    const auto key = decoder.Next(100 + platform::EscapeWaitMs);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->Char, 27);
    EXPECT_FALSE(decoder.MsUntilTimeout(200).has_value());
}

TEST(KeyDecoder, EscapeFollowedByOtherBytes) {
    // Two Escs are two keys; Esc glued to a plain key is Alt with it, and Alt is ignored:
    // Alt+T must act as T, never as Esc (which would end the browser).
    EXPECT_EQ(Show(DecodeAll("\x1b\x1b")), "(27,0)(27,0)");
    EXPECT_EQ(Show(DecodeAll("\x1bx")), "(120,0)");
    EXPECT_EQ(Show(DecodeAll("\x1bT")), "(84,0)");
    EXPECT_EQ(Show(DecodeAll("\x1b\x1b[A")), "(27,0)(0,72)");
    // Alt+[ and Alt+Shift+O look like the start of a sequence; once the wait is over they
    // are Alt with the character, so they read as the character and never as Esc.
    EXPECT_EQ(Show(DecodeAll("\x1b[")), "(91,0)");
    EXPECT_EQ(Show(DecodeAll("\x1bO")), "(79,0)");
    // Any other unfinished sequence that times out: no Esc either, its bytes as characters.
    EXPECT_EQ(Show(DecodeAll("\x1b[1;")), "(91,0)(49,0)(59,0)");
    EXPECT_EQ(Show(DecodeAll("\x1bO5")), "(79,0)(53,0)");
    // A sequence broken by a control byte is dropped up to that byte.
    EXPECT_EQ(Show(DecodeAll("\x1b[1\r")), "(13,0)");
}

// Terminals left in modifyOtherKeys mode 2 send CSI 27 ; mods ; code ~, and those asked for
// CSI u (fixterms, kitty) send CSI code ; mods u. Both decode to what the keys send without
// them: Ctrl with a letter is its control code, Shift gives the shifted character, Alt and
// the other modifiers are ignored.
TEST(KeyDecoder, ModifiedKeyFormsGiveTheKeysOfPlainInput) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"ctrl v", "\x1b[27;5;118~", "(22,0)"},
        {"ctrl i", "\x1b[27;5;105~", "(9,0)"},
        {"ctrl a", "\x1b[27;5;97~", "(1,0)"},
        {"ctrl z", "\x1b[27;5;122~", "(26,0)"},
        {"ctrl shift v", "\x1b[27;6;86~", "(22,0)"},
        {"ctrl alt v", "\x1b[27;7;118~", "(22,0)"},
        {"ctrl space", "\x1b[27;5;32~", "(0,3)"},
        {"ctrl [ is esc", "\x1b[27;5;91~", "(27,0)"},
        {"ctrl digit: ctrl ignored", "\x1b[27;5;49~", "(49,0)"},
        {"shift letter", "\x1b[27;2;65~", "(65,0)"},
        {"alt letter", "\x1b[27;3;116~", "(116,0)"},
        {"enter", "\x1b[27;5;13~", "(13,0)"},
        {"tab", "\x1b[27;5;9~", "(9,0)"},
        {"esc", "\x1b[27;1;27~", "(27,0)"},
        {"backspace", "\x1b[27;5;127~", "(8,0)"},
        {"e acute", "\x1b[27;3;233~", "(130,0,U+E9)"},
        {"csi u ctrl a", "\x1b[97;5u", "(1,0)"},
        {"csi u ctrl shift a", "\x1b[97;6u", "(1,0)"},
        {"csi u shift a: the shifted letter", "\x1b[97;2u", "(65,0)"},
        {"csi u shifted key given", "\x1b[49:33;2u", "(33,0)"},
        {"csi u text given", "\x1b[97;2;65u", "(65,0)"},
        {"csi u no modifier", "\x1b[97u", "(97,0)"},
        {"csi u alt", "\x1b[120;3u", "(120,0)"},
        {"csi u enter", "\x1b[13u", "(13,0)"},
        {"csi u esc", "\x1b[27u", "(27,0)"},
        {"csi u tab shifted", "\x1b[9;2u", "(9,0)"},
        {"csi u backspace", "\x1b[127;5u", "(8,0)"},
        {"csi u key repeat", "\x1b[118;5:2u", "(22,0)"},
        {"csi u key release: nothing", "\x1b[118;5:3u", ""},
        {"csi u keypad key of the private area: nothing", "\x1b[57399u", ""},
        {"csi u caps lock key: nothing", "\x1b[57358u", ""},
        {"modifyOtherKeys without a code: nothing", "\x1b[27;5~", ""},
        {"modifyOtherKeys beyond unicode: nothing", "\x1b[27;5;1114112~", ""},
        {"csi u without a code: nothing", "\x1b[u", ""},
    };
    // A break in any of them would hold back the "q" after it.
    for (const auto& c : cases) EXPECT_EQ(Show(DecodeAll(c.Bytes + "q")), c.Expected + "(113,0)") << c.Name;
}

// Ctrl-C in these forms is the break, as Ctrl-C on a plain terminal is: no key, the break
// taken once, and the keys typed after it only read after the break was taken.
TEST(KeyDecoder, CtrlCInModifiedFormsIsTheBreak) {
    for (const std::string bytes : {"\x1b[27;5;99~", "\x1b[27;6;67~", "\x1b[99;5u", "\x1b[99;7u"}) {
        KeyDecoder decoder;
        decoder.Feed(bytes + "q", 0);
        EXPECT_FALSE(decoder.Next(1000).has_value()) << bytes.substr(1);
        EXPECT_TRUE(decoder.TakeBreak()) << bytes.substr(1);
        EXPECT_FALSE(decoder.TakeBreak()) << bytes.substr(1);
        const auto next = decoder.Next(1000);
        ASSERT_TRUE(next.has_value()) << bytes.substr(1);
        EXPECT_EQ(next->Char, 'q');
    }
    KeyDecoder release;
    release.Feed("\x1b[99;5:3uq", 0);
    const auto next = release.Next(1000);
    EXPECT_FALSE(release.TakeBreak()) << "its release is nothing";
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Char, 'q');
}

TEST(KeyDecoder, SequencesAndCharactersSplitAcrossReads) {
    struct Split {
        const char* Name;
        std::vector<std::string> Reads;
        std::string Expected;
    };
    const std::vector<Split> splits = {
        {"after esc", {"\x1b", "[A"}, "(0,72)"},
        {"inside params", {"\x1b[1", "5~"}, "(0,63)"},
        {"ss3", {"\x1bO", "P"}, "(0,59)"},
        {"utf-8", {"\xe2\x94", "\x80"}, "(196,0,U+2500)"},
        {"several keys", {"a\x1b[", "Bb"}, "(97,0)(0,80)(98,0)"},
    };
    for (const auto& split : splits) {
        KeyDecoder decoder;
        std::vector<PcKey> keys;
        std::int64_t now = 0;
        for (const auto& read : split.Reads) {
            decoder.Feed(read, now);
            now += 10;  // well inside the Esc wait
            while (auto key = decoder.Next(now)) keys.push_back(*key);
        }
        EXPECT_EQ(Show(keys), split.Expected) << split.Name;
    }
}

TEST(KeyDecoder, CursorReportOnlyWhenExpected) {
    KeyDecoder decoder;
    decoder.ExpectCursorReport(true);
    decoder.Feed("x\x1b[12;40Ry", 0);
    std::vector<PcKey> keys;
    while (auto key = decoder.Next(1000)) keys.push_back(*key);
    EXPECT_EQ(Show(keys), "(120,0)(121,0)");
    const auto report = decoder.TakeCursorReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->Row, 12);
    EXPECT_EQ(report->Column, 40);

    decoder.ExpectCursorReport(false);
    EXPECT_EQ(Show(DecodeAll("\x1b[1;2R")), "(0,61)");  // shifted F3
}

TEST(KeyDecoder, ModeAnswersAreTakenAsSuchAndNeverAsKeys) {
    KeyDecoder decoder;
    decoder.Feed("a\x1b[?1049;2$yb", 0);
    std::vector<PcKey> keys;
    while (auto key = decoder.Next(1000)) keys.push_back(*key);
    EXPECT_EQ(Show(keys), "(97,0)(98,0)") << "no stray y";
    const auto report = decoder.TakeModeReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->Mode, 1049);
    EXPECT_EQ(report->State, 2);
    EXPECT_FALSE(decoder.TakeModeReport().has_value());
    // rxvt's shifted keys end in "$" as well: they stay keys.
    EXPECT_EQ(Show(DecodeAll("\x1b[2$")), "(0,82)");
}

TEST(KeyDecoder, ClearDropsWaitingBytes) {
    KeyDecoder decoder;
    decoder.Feed("\x1b[", 0);
    decoder.Clear();
    decoder.Feed("A", 1);
    const auto key = decoder.Next(1000);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->Char, 'A');
}
