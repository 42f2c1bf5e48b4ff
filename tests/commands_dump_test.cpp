// The dump of the result list to a file: the file byte for byte, the prompts and notices
// on the notice row, and every way the old file is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands/dump.hpp"
#include "platform/dos/dos_services.hpp"
#include "search/entry_line.hpp"
#include "search/result_list.hpp"
#include "search/tags.hpp"
#include "shell/deliverable.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup.hpp"
#include "support/drive_fixture.hpp"
#include "support/entry_folders.hpp"
#include "support/fifo.hpp"
#include "support/in_process.hpp"
#include "support/program_globals.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using platform::PcKey;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<PcKey> Keys(std::initializer_list<std::vector<PcKey>> parts) {
    std::vector<PcKey> keys;
    for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

std::vector<PcKey> Name(const std::string& name) { return Keys({TypeText(name), {KeyEnter}}); }

std::string DumpLine(const std::string& dir, const std::string& line) {
    std::string column(dir.substr(0, 37));
    column.resize(37, ' ');
    return " " + column + "   " + line + "\r\n";
}

std::string Header(const std::string& filespec) {
    return "\r\n Morvane Technologies VELK v3.0\r\n List of found files (C) Morvane Technologies\r\n" +
           std::string(79, '\xC4') + "\r\n Filespec is " + filespec + "\r\n\r\n";
}

const std::string ReadmeLine = " README.TXT       1234  05-12-91  ..A.";

// A drive C on a fresh folder that is also the current directory, a result list of
// records made here, and a browser-like screen to be given back.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.Start(scratch_.Setting("C=@;F=/dev"), folder_.string());
        Filespec = "*.TXT";
    }

    void TearDown() override { ResetProgramGlobals(); }

    // An entry of the list the dump is given, in the DOS folder dir ("C:\\DOCS").
    void AddEntry(const std::string& dir, const std::string& line, bool tagged = false) {
        pending_.push_back({dir, line, tagged, "f"});
    }
    // An entry of a file named name, with the line the search makes for it.
    void AddNamed(const std::string& dir, const std::string& name) {
        pending_.push_back({dir, FormatEntryLine(name, 1234, DateTime, platform::AttrArchive), false, name});
    }
    static constexpr std::uint32_t DateTime = ((11u << 9 | 5u << 5 | 12u) << 16);  // 05-12-91

    // Runs the dump with the keys on a painted screen; the screen must come back as it was.
    std::vector<platform::ScreenImage> Dump(const std::vector<PcKey>& keys) {
        HeadlessConsole console(keys);
        BuildList();
        for (int row = 1; row <= 25; ++row)
            WriteAt(row, 1, 0x1F, std::string(row == 25 ? 79 : 80, 'a' + row % 26));
        const platform::ScreenImage before = console.Screen();
        DumpList();
        EXPECT_TRUE(console.Screen() == before) << "the browser screen is given back";
        EXPECT_EQ(console.ScreensAtKeys().size(), keys.size()) << "every key given was read";
        return console.ScreensAtKeys();
    }

    // The one file in the folder whose name matches case-insensitively.
    [[nodiscard]] std::optional<fs::path> Created(const std::string& name) const {
        for (const auto& item : fs::directory_iterator(folder_)) {
            if (strcasecmp(item.path().filename().c_str(), name.c_str()) == 0) return item.path();
        }
        return std::nullopt;
    }

    [[nodiscard]] std::size_t PendingCount() const { return pending_.size(); }

    [[nodiscard]] std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder_)) names.push_back(item.path().filename());
        return names;
    }

    ScratchFolder scratch_{"velk-dump"};
    const fs::path& folder_ = scratch_.Root();

private:
    DriveSetting drives_;  // after scratch_: put back before the folder goes
    struct Pending {
        std::string Dir;
        std::string Line;
        bool Tagged;
        std::string Name;
    };
    std::vector<Pending> pending_;

    // The entries added so far, on the console's fresh heap as the search leaves them.
    void BuildList() {
        ResetResultList();
        CreateResultList();
        for (const Pending& p : pending_) AppendInFolder(p.Line, p.Dir, p.Name, 1);
        CloseResultList();
        if (FileCount == 0) FirstEntry = LastEntry = nullptr;
        std::size_t i = 0;
        for (FileEntry* e = FirstEntry; e != nullptr; e = e->Next) SetTag(e, pending_[i++].Tagged);
    }
};

std::string NoticeRowText(const platform::ScreenImage& screen) { return TextAt(screen, 24, 6, 69); }

TEST_F(DumpTest, OneEntryGivesSevenLinesByteForByte) {
    AddEntry("C:\\DOCS", ReadmeLine);
    const auto screens = Dump(Name("out.txt"));
    const auto file = Created("out.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(ReadBytes(*file), ReadBytes(SourcePath("tests/fixtures/dump_one_entry.txt")));

    const auto& prompt = screens.at(0);
    EXPECT_EQ(NoticeRowText(prompt), "ENTER FILE TO DUMP TO:" + std::string(47, ' '));
    EXPECT_TRUE(AttrsAre(prompt, 24, 6, 22, 9)) << "light blue label";
    EXPECT_TRUE(AttrsAre(prompt, 24, 30, 45, 7)) << "the field in light grey";
    EXPECT_EQ(CharAt(prompt, 24, 75), 'y') << "the notice row beyond the 69 characters is left alone";
}

TEST_F(DumpTest, EntryColumnsFollowTheListOrderTaggedOrNot) {
    const std::string longDir = "C:\\A-VERY-LONG-FOLDER\\SECOND-LEVEL-FOLDER\\THIRD";
    const std::string monoLine = "GAMMA.TXT          12  01-01-90  ....";  // 37: no leading blank
    AddEntry("C:\\", ReadmeLine);
    AddEntry(longDir, " ALPHA.TXT          1  01-01-90  ....", true);
    AddEntry("D:\\WORK", monoLine);
    Dump(Name("list.txt"));
    const auto file = Created("list.txt");
    ASSERT_TRUE(file.has_value());
    const std::string expected = Header("*.TXT") + " C:\\" + std::string(34, ' ') + "   " + ReadmeLine +
                                 "\r\n" + " " + longDir.substr(0, 37) +
                                 "    ALPHA.TXT          1  01-01-90  ....\r\n" +
                                 DumpLine("D:\\WORK", monoLine);
    EXPECT_EQ(ReadBytes(*file), expected);
}

// Host text as the host spells it, in UTF-8, in the columns the screen gives it: a folder
// of 37 columns (a wide character that would pass them left out), the name in its
// long-name form of at most 12 columns, "?" for each byte that is not UTF-8.
TEST_F(DumpTest, HostNamesFoldersAndThePatternAsTheHostSpellsThem) {
    const std::string papka = "\xd0\x9f\xd0\x90\xd0\x9f\xd0\x9a\xd0\x90";  // ПАПКА
    const std::string privet = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt";
    const std::string nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";           // 日本語
    const std::string file = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab";  // ファイル
    std::string wideDir = "C:\\a";
    for (int i = 0; i < 17; ++i) wideDir += "\xe6\x97\xa5";  // 38 columns
    Filespec = "\xd0\x9f*.*";
    AddNamed("C:\\" + papka, privet);
    AddNamed("C:\\", nihongo + file + ".txt");
    AddNamed("C:\\bad\xff", "x\xffy.txt");
    AddNamed(wideDir, "a.txt");
    Dump(Name("out.txt"));
    const std::string rest = "    1234   5/12/91 A    ";
    const std::string expected = Header("\xd0\x9f*.*") + " C:\\" + papka + std::string(29, ' ') + "    " +
                                 privet + "   " + rest + "\r\n C:\\" + std::string(34, ' ') + "    " +
                                 nihongo + "~.txt  " + rest + "\r\n C:\\bad?" + std::string(30, ' ') +
                                 "    x?y.txt      " + rest + "\r\n " +
                                 wideDir.substr(0, wideDir.size() - 3) + "     a.txt        " + rest + "\r\n";
    EXPECT_EQ(ReadBytes(folder_ / "out.txt"), expected);
}

// Host names are UTF-8. A key given in CP437, "é" (82h), must name "é", both for the
// existence question and for the file created; a name typed in Cyrillic names its file.
TEST_F(DumpTest, ATypedNameWithAnAccentNamesTheUtf8File) {
    AddEntry("C:\\", ReadmeLine);
    { std::ofstream(folder_ / "caf\xC3\xA9.txt") << "old\n"; }
    const auto screens = Dump(Keys({Name("caf\x82.txt"), {CharKey('y')}}));
    EXPECT_EQ(NoticeRowText(screens.back()).find("File already exists."), 14u) << "the file was recognised";
    EXPECT_EQ(ReadBytes(folder_ / "caf\xC3\xA9.txt"), Header("*.TXT") + DumpLine("C:\\", ReadmeLine));
    EXPECT_EQ(FolderNames().size(), 1u) << "no CP437-named file beside it";

    const std::string spisok = "\xd1\x81\xd0\xbf\xd0\xb8\xd1\x81\xd0\xbe\xd0\xba.txt";  // список.txt
    Dump(Keys({TypeHostText(spisok), {KeyEnter}}));
    EXPECT_EQ(ReadBytes(folder_ / spisok), Header("*.TXT") + DumpLine("C:\\", ReadmeLine));
}

TEST_F(DumpTest, AnExistingFileIsReplacedOnlyAfterYes) {
    struct Case {
        const char* Name;
        std::vector<PcKey> Answer;  // after the name
        bool Replaced;
    };
    const std::vector<Case> cases = {
        {"Y", {CharKey('Y')}, true},
        {"y", {CharKey('y')}, true},
        {"N then Esc", {CharKey('N'), KeyEsc}, false},
        {"an extended key counts as one key", {KeyDown, KeyEsc}, false},
    };
    AddEntry("C:\\DOCS", ReadmeLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder_ / "old.txt", "old contents\r\n");
        const auto screens = Dump(Keys({Name("old.txt"), c.Answer}));
        const auto& question = screens.at(8);  // at the first key after the name
        EXPECT_EQ(NoticeRowText(question),
                  std::string(14, ' ') + "File already exists.    Replace [Y/N] ?" + std::string(16, ' '));
        EXPECT_TRUE(AttrsAre(question, 24, 6, 69, 4)) << "red";
        if (c.Replaced) {
            EXPECT_EQ(ReadBytes(folder_ / "old.txt"), Header("*.TXT") + DumpLine("C:\\DOCS", ReadmeLine));
        } else {
            EXPECT_EQ(ReadBytes(folder_ / "old.txt"), "old contents\r\n");
            const auto& again = screens.at(9);
            EXPECT_EQ(NoticeRowText(again), "ENTER FILE TO DUMP TO:" + std::string(47, ' '))
                << "an empty field again";
        }
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"old.txt"});
    }
}

// Replacing rewrites the file itself: its other name shows the dump too, and it keeps its
// owner and mode.
TEST_F(DumpTest, AReplacedFileStaysTheSameFile) {
    AddEntry("C:\\DOCS", ReadmeLine);
    WriteBytes(folder_ / "old.txt", "old contents\r\n");
    fs::create_hard_link(folder_ / "old.txt", folder_ / "alias.txt");
    fs::permissions(folder_ / "old.txt", fs::perms(0604));
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((folder_ / "old.txt").c_str(), 4321, 4322), 0);
    }
    Dump(Keys({Name("old.txt"), {CharKey('y')}}));
    const std::string dump = Header("*.TXT") + DumpLine("C:\\DOCS", ReadmeLine);
    EXPECT_EQ(ReadBytes(folder_ / "old.txt"), dump);
    EXPECT_EQ(ReadBytes(folder_ / "alias.txt"), dump);
    struct stat info {};
    ASSERT_EQ(stat((folder_ / "old.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }
}

// A link that points at nothing exists as a name: the question comes, and Y creates the
// file it points at.
TEST_F(DumpTest, ADanglingLinkIsAskedForAndCreatesItsTarget) {
    AddEntry("C:\\DOCS", ReadmeLine);
    fs::create_symlink("target.txt", folder_ / "link.txt");
    const auto screens = Dump(Keys({Name("link.txt"), {CharKey('y')}}));
    EXPECT_EQ(NoticeRowText(screens.back()).find("File already exists."), 14u);
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
    EXPECT_EQ(ReadBytes(folder_ / "target.txt"), Header("*.TXT") + DumpLine("C:\\DOCS", ReadmeLine));
}

TEST_F(DumpTest, AWriteOnlyFileStillGetsTheQuestion) {
    AddEntry("C:\\DOCS", ReadmeLine);
    WriteBytes(folder_ / "secret.txt", "keep\r\n");
    fs::permissions(folder_ / "secret.txt", fs::perms::owner_write);
    const auto screens = Dump(Keys({Name("secret.txt"), {CharKey('n'), KeyEsc}}));
    EXPECT_NE(NoticeRowText(screens.at(11)).find("File already exists."), std::string::npos);
    fs::permissions(folder_ / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadBytes(folder_ / "secret.txt"), "keep\r\n");
}

TEST_F(DumpTest, EscOrAnEmptyNameWritesNothing) {
    AddEntry("C:\\DOCS", ReadmeLine);
    Dump(Keys({TypeText("out.txt"), {KeyEsc}}));
    Dump(Keys({TypeText("   "), {KeyEnter}}));
    EXPECT_TRUE(FolderNames().empty());
}

const std::string CreationError =
    std::string(14, ' ') + "File creation error.    Press any key..." + std::string(15, ' ');

TEST_F(DumpTest, AFileThatCannotBeCreatedShowsTheNotice) {
    AddEntry("C:\\DOCS", ReadmeLine);
    const auto screens = Dump(Keys({Name("nodir\\out.txt"), {KeyDown}}));
    EXPECT_EQ(NoticeRowText(screens.at(14)), CreationError);
    EXPECT_TRUE(AttrsAre(screens.at(14), 24, 6, 69, 4));
    EXPECT_TRUE(FolderNames().empty());
}

// A name that is no regular file cannot take the list: the notice comes at once, with no
// question first and nothing written (a FIFO whose reader never reads must not block).
TEST_F(DumpTest, ANameThatIsNoRegularFileGivesTheCreationNoticeAtOnce) {
    AddEntry("C:\\DOCS", ReadmeLine);
    fs::create_directory(folder_ / "sub");
    ASSERT_TRUE(MakeFifo(folder_ / "pipe"));
    const int reader = ::open((folder_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* name : {"sub", "C:\\SUB", "pipe", "F:\\full", "F:\\null"}) {
        SCOPED_TRACE(name);
        const auto screens = Dump(Keys({Name(name), {CharKey('y')}}));
        EXPECT_EQ(NoticeRowText(screens.back()), CreationError);
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
    ::close(reader);
    EXPECT_TRUE(fs::is_empty(folder_ / "sub"));
}

// Another user's link in a sticky folder writable by all (as /tmp) is not followed, as
// the kernel does not follow it where fs.protected_symlinks is set: the dump would create
// or overwrite a file that user may not write.
TEST_F(DumpTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
    const passwd* other = ::getpwnam("tester2");
    if (other == nullptr) GTEST_SKIP() << "needs the user tester2";
    AddEntry("C:\\DOCS", ReadmeLine);
    fs::create_directory(folder_ / "tmp");
    fs::create_directory(folder_ / "root-only");
    fs::permissions(folder_ / "tmp", fs::perms(01777));
    WriteBytes(folder_ / "root-only" / "existing.txt", "kept\r\n");
    for (const char* target : {"../root-only/planted.txt", "../root-only/existing.txt"}) {
        SCOPED_TRACE(target);
        const fs::path link = folder_ / "tmp" / "list.txt";
        fs::remove(link);
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
        const auto screens = Dump(Keys({Name("tmp\\list.txt"), {CharKey('y')}}));
        EXPECT_EQ(NoticeRowText(screens.back()), CreationError);
    }
    EXPECT_FALSE(fs::exists(folder_ / "root-only" / "planted.txt"));
    EXPECT_EQ(ReadBytes(folder_ / "root-only" / "existing.txt"), "kept\r\n");
}

// A file size limit makes every write past it fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(DumpTest, AFullDiskKeepsTheOldFileAndLeavesNoPartialOne) {
    // A short list fails at the close; a long one (some 320 kB) after a block of it was
    // written: the same notice, the old file as it was, no partial file either way.
    for (const int entries : {40, 4000}) {
        SCOPED_TRACE(entries);
        while (static_cast<int>(PendingCount()) < entries) AddEntry("C:\\DOCS", ReadmeLine);
        WriteBytes(folder_ / "old.txt", "old contents\r\n");
        std::vector<platform::ScreenImage> replaced;
        std::vector<platform::ScreenImage> created;
        {
            const FileSizeLimit limit(entries < 100 ? 1000 : 300000);  // past the first block
            replaced = Dump(Keys({Name("old.txt"), {CharKey('Y'), CharKey(' ')}}));
            created = Dump(Keys({Name("new.txt"), {CharKey(' ')}}));
        }
        EXPECT_EQ(NoticeRowText(replaced.back()), CreationError);
        EXPECT_EQ(NoticeRowText(created.back()), CreationError);
        EXPECT_EQ(ReadBytes(folder_ / "old.txt"), "old contents\r\n");
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"old.txt"});
    }
}

TEST_F(DumpTest, VelkMonoRemovesLeadingBlanksAndUsesLightGrey) {
    ThisDeliverable = Deliverable::VelkMono;
    MonoMode = true;
    AddEntry("C:\\DOCS", "README.TXT       1234  05-12-91  ..A.");
    WriteBytes(folder_ / "old.txt", "old\r\n");
    const auto screens = Dump(Keys({Name("  old.txt"), {CharKey('y')}}));
    MonoMode = false;
    EXPECT_TRUE(AttrsAre(screens.at(0), 24, 6, 22, 7)) << "prompt label";
    EXPECT_TRUE(AttrsAre(screens.at(10), 24, 6, 69, 7)) << "question";
    EXPECT_EQ(ReadBytes(folder_ / "old.txt"),
              Header("*.TXT") + DumpLine("C:\\DOCS", "README.TXT       1234  05-12-91  ..A."));
}

}  // namespace
