// Host text at the prompts and in the dump, end to end in a real terminal: a command and a
// dump name typed in Cyrillic, and the dump's bytes for a tree of Cyrillic, CJK, Latin-1
// and invalid UTF-8 names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "support/drive_fixture.hpp"
#include "support/test_paths.hpp"
#include "support/tmux_session.hpp"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string Papka = "\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0";               // Папка
const std::string Privet = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt";  // Привет.txt
const std::string Nihongo =  // 日本語ファイル.txt
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt";
const std::string Ueberweisung =
    "\xc3\x9c"
    "berweisung.txt";                                                               // Überweisung.txt
const std::string Spisok = "\xd1\x81\xd0\xbf\xd0\xb8\xd1\x81\xd0\xbe\xd0\xba.txt";  // список.txt

// The start of a dump's entry line up to the size column: the folder in 37 columns, the
// name column of 13, then the size right-aligned in 8.
std::string EntryStart(const std::string& folder, int folderColumns, const std::string& name, int nameColumns,
                       std::size_t size) {
    std::string sizeText = std::to_string(size);
    sizeText.insert(0, 8 - sizeText.size(), ' ');
    return " " + folder + std::string(static_cast<std::size_t>(37 - folderColumns), ' ') + "    " + name +
           std::string(static_cast<std::size_t>(13 - nameColumns), ' ') + sizeText;
}

TEST(PromptsInTerminal, CyrillicTypedAtBothPromptsAndTheDumpSpellsHostNames) {
    ScratchFolder drive{"velk-unicode-e2e"};
    drive.Make(Papka + "/" + Privet, "1");
    drive.Make(Nihongo, "22");
    drive.Make("bad\xff.txt", "333");
    drive.Make(Ueberweisung, "4444");
    drive.Make("plain.txt", "55555");

    TmuxSession session(BinaryPath("velk") + " '*.TXT' C", {{"VELK_DRIVES", drive.Setting("C=@")}},
                        drive.Root().string());
    ASSERT_TRUE(session.WaitForText("FUNCTIONS")) << session.Capture().AllText();

    // The command prompt: typed Cyrillic shows in the field and reaches the shell as UTF-8.
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitForText("ENTER DOS COMMAND:"));
    const std::string command = "echo \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 > out";
    session.SendText(command);
    EXPECT_TRUE(session.WaitForText(command)) << session.Capture().AllText();
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitForText("Press any key to return")) << session.Capture().AllText();
    session.SendKeys("Space");
    ASSERT_TRUE(session.WaitForText("FUNCTIONS"));
    EXPECT_EQ(ReadBytes(drive.Root() / "out"), "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n");

    // The dump prompt: a name typed in Cyrillic names the file.
    session.SendText("D");
    ASSERT_TRUE(session.WaitForText("ENTER FILE TO DUMP TO:"));
    session.SendText(Spisok);
    EXPECT_TRUE(session.WaitForText(Spisok)) << session.Capture().AllText();
    session.SendKeys("Enter");
    ASSERT_TRUE(session.WaitFor([](const CapturedScreen& screen) {
        return screen.AllText().find("ENTER FILE TO DUMP TO:") == std::string::npos;
    }));
    session.SendKeys("Escape");
    EXPECT_EQ(session.WaitForExit(), 0);

    const std::string dump = ReadBytes(drive.Root() / Spisok);
    const std::string header =
        "\r\n Morvane Technologies VELK v3.0\r\n List of found files (C) Morvane Technologies\r\n" +
        std::string(79, '\xC4') + "\r\n Filespec is *.TXT\r\n\r\n";
    ASSERT_EQ(dump.substr(0, header.size()), header) << dump;
    const std::set<std::string> expected = {
        EntryStart("C:\\" + Papka, 8, Privet, 10, 1),
        EntryStart("C:\\", 3, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e~.txt", 11, 2),
        EntryStart("C:\\", 3, "bad?.txt", 8, 3),
        EntryStart("C:\\", 3,
                   "\xc3\x9c"
                   "berwei~.txt",
                   12, 4),
        EntryStart("C:\\", 3, "plain.txt", 9, 5),
    };
    std::set<std::string> seen;
    std::size_t count = 0;
    std::istringstream lines(dump.substr(header.size()));
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "a line not ended by CR LF: " << line;
        for (const std::string& start : expected)
            if (line.starts_with(start)) seen.insert(start);
    }
    EXPECT_EQ(count, expected.size()) << dump;
    EXPECT_EQ(seen, expected) << dump;
}

}  // namespace
