// The DOS find service's name rule and attribute mask against host names.
#include <gtest/gtest.h>

#include "platform/dos/dos_services.hpp"

using namespace platform;

struct PatternCase {
    const char* Pattern;
    const char* Name;
    bool Matches;
};

TEST(DosPattern, MatchesAsTheDosFindServiceDoes) {
    const PatternCase cases[] = {
        // Characters after "*" in a part are ignored.
        {"*A", "XYZ", true},
        {"*A", "XYZ.TXT", false},
        {"A*B.TXT", "AXXX.TXT", true},
        {"A*B.TXT", "A.TXT", true},
        {"A*B.TXT", "B.TXT", false},
        // "?" takes one character or the place past the end of the part.
        {"?", "A", true},
        {"??", "A", true},
        {"??", "AB", true},
        {"??", "ABC", false},
        {"A?", "ABC", false},
        {"A?C", "AC", false},
        {"*.?", "README", true},
        {"*.?", "A.B", true},
        {"*.?", "ABC.T", true},
        {"*.?", "ABC.TX", false},
        // A part without "*" must not be shorter than the name's.
        {"ABC", "ABC", true},
        {"ABC", "ABC.TXT", false},
        {"ABC", "ABCD", false},
        {"ABC.T", "ABC.TXT", false},
        // "*" and "*." only without an extension; "*.*" everything.
        {"*", "README", true},
        {"*", "notes.txt", false},
        {"*.", "README", true},
        {"*.", "notes.txt", false},
        {"*.*", "notes.txt", true},
        {"*.*", "README", true},
        {"*.*", "archive.tar.gz", true},
        // Letters ignore ASCII case; other bytes compare exactly.
        {"*.EXE", "setup.exe", true},
        {"NOTES.TXT", "Notes.Txt", true},
        {"\xC4*", "\xE4x", false},
        // A host name splits at its last dot; a leading dot starts no extension.
        {"*.GZ", "archive.tar.gz", true},
        {"ARCHIVE.*", "archive.tar.gz", false},
        {"ARCHIVE.TAR.*", "archive.tar.gz", false},  // more than one dot: invalid
        {".PROFILE", ".profile", true},
        {"*", ".profile", true},
        {"*.PROFILE", ".profile", false},
        {".BASHRC.*", ".bashrc.d", true},
        // Parts are not cut to 8 and 3: long host names match in full.
        {"VERYLONGNAME.TEXT", "verylongname.text", true},
        {"VERYLONGNAM.TEXT", "verylongname.text", false},
        {"????????.???", "verylongname.txt", false},
        {"*.HTML", "index.html", true},
        {"*.HTM", "index.html", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(MatchesDosPattern(c.Pattern, c.Name), c.Matches) << c.Pattern << " against " << c.Name;
        EXPECT_EQ(MatchesDosPattern(CompileDosPattern(c.Pattern), c.Name), c.Matches)
            << "compiled " << c.Pattern << " against " << c.Name;
    }
}

TEST(DosPattern, HostTextMatchesByCharacterAndIgnoresCaseInEveryScript) {
    const PatternCase cases[] = {
        // "?" is one character, however many bytes it takes.
        {"??????.*", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", true},  // Привет.txt
        {"??????.*", "xxxxxxxxxxxx.txt", false},
        {"?????.*", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", false},
        {"???.TXT", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", true},  // 日本語.txt
        {"?.*", "\xf0\x9f\x98\x80.png", true},                          // one emoji
        {"?.*", "e\xcc\x81.txt", false},  // a decomposed é is two characters here
        {"??.*", "e\xcc\x81.txt", true},
        // Case ignored in every script: Latin-1, Greek (both small sigmas), Cyrillic.
        {"\xc3\xbc*.*",
         "\xc3\x9c"
         "berweisung.txt",
         true},  // ü* against Ü...
        {"\xc3\x9c*.*",
         "\xc3\xbc"
         "ber.txt",
         true},
        {"NA\xc3\x8fVE*", "na\xc3\xafve", true},  // NAÏVE* against naïve
        {"\xd0\xbf*.*", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", true},  // п*
        {"*.\xd0\xa2\xd0\x95\xd0\x9a\xd0\xa1\xd0\xa2", "a.\xd1\x82\xd0\xb5\xd0\xba\xd1\x81\xd1\x82", true},
        {"\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3", "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82",
         true},                         // ΣΟΦΟΣ σοφος
        {"\xd0\xb5*", "e.txt", false},  // Cyrillic е is not Latin e
        {"A*", "\xc3\xa0.txt", false},  // nor is à a
        // Turkish i's: dotless ı and dotted İ fold only to themselves.
        {"I*", "\xc4\xb1", false},
        {"\xc4\xb1*", "I", false},
        {"\xc4\xb0*", "i", false},
        {"\xc4\xb0*", "\xc4\xb0x", true},
        // German ß: its capital folds to it, "SS" does not.
        {"STRA\xe1\xba\x9e"
         "E.TXT",
         "stra\xc3\x9f"
         "e.txt",
         true},
        {"STRASSE.TXT",
         "stra\xc3\x9f"
         "e.txt",
         false},
        // A byte that is not UTF-8 is one character, equal only to itself.
        {"?.TXT", "\xff.txt", true},
        {"??.TXT", "\xe2\x82.txt", true},
        {"?.TXT", "\xe2\x82.txt", false},
        {"\xff*",
         "\xff"
         "a",
         true},
        {"\xff*", "\xc3\xbf", false},     // ÿ spelled in UTF-8
        {"\xc3\xbf*", "\xc5\xb8", true},  // ÿ against Ÿ
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(MatchesDosPattern(c.Pattern, c.Name), c.Matches) << c.Pattern << " against " << c.Name;
        EXPECT_EQ(MatchesDosPattern(CompileDosPattern(c.Pattern), c.Name), c.Matches)
            << "compiled " << c.Pattern << " against " << c.Name;
    }
}

struct MaskCase {
    std::uint8_t Attributes;
    std::uint8_t Mask;
    bool Delivered;
};

TEST(DosPattern, AttributeMaskKeepsOutOnlyHiddenSystemDirectoryAndLabel) {
    const MaskCase cases[] = {
        {0x00, 0x00, true},
        {AttrArchive, 0x00, true},
        {AttrReadOnly | AttrArchive, 0x00, true},
        {AttrHidden, 0x00, false},
        {AttrHidden, AttrHidden, true},
        {AttrSystem, AttrHidden, false},
        {AttrSystem, AttrSystem, true},
        {AttrDirectory, 0x00, false},
        {AttrDirectory, AttrDirectory, true},
        {AttrDirectory | AttrHidden, AttrDirectory, false},  // needs each of its bits
        {AttrDirectory | AttrHidden, AttrDirectory | AttrHidden, true},
        {AttrDirectory | AttrSystem, AttrDirectory, false},  // a mount point
        {AttrDirectory | AttrSystem, AttrAll, true},
        {AttrVolumeLabel, AttrDirectory, false},
        {AttrHidden | AttrSystem | AttrArchive, AttrHidden | AttrSystem, true},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(DeliveredForMask(c.Attributes, c.Mask), c.Delivered)
            << "attributes " << int(c.Attributes) << " mask " << int(c.Mask);
    }
}
