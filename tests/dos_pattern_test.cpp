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
