// Drives, current directories and DOS paths on the host.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/dos/dos_services.hpp"
#include "support/drive_fixture.hpp"

using namespace platform;

namespace {

std::string TableText(const std::vector<DriveMapping>& table) {
    std::string text;
    for (const DriveMapping& drive : table)
        text += std::string(1, drive.Letter) + "=" + drive.HostFolder + ";";
    return text;
}

}  // namespace

TEST(DriveSetting, ParsesGoodEntriesAndReportsBadOnes) {
    struct Case {
        const char* Setting;
        const char* Table;
        std::size_t Problems;
    };
    const Case cases[] = {
        {"C=/srv/data;D=/mnt/usb", "C=/srv/data;D=/mnt/usb;", 0},
        {" d = /mnt/usb/ ; c=/srv//data;;", "C=/srv/data;D=/mnt/usb;", 0},  // sorted, tidied
        {"C=/", "C=/;", 0},
        {"C=;D=/x", "C=;D=/x;", 0},                     // a drive that cannot be entered
        {"D=relative/x/;E=.", "D=relative/x;E=.;", 0},  // resolved by the drive table
        {"CC=/x;=/y;C/z;1=/w", "", 4},
        {"C=/a;c=/b", "C=/a;", 1},  // given twice: the first stays
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        EXPECT_EQ(TableText(ParseDriveSetting(c.Setting, &problems)), c.Table) << c.Setting;
        EXPECT_EQ(problems.size(), c.Problems) << c.Setting;
    }
}

class MountTable : public DriveTest {};

TEST_F(MountTable, DefaultTableComesFromTheStorageMounts) {
    std::string boundFile = Make("hosts");
    std::string mounts =
        "proc /proc proc rw,nosuid 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/sda2 / ext4 rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sda3 /zz-velk-home ext4 rw 0 0\n"
        "server:/export /zz-velk-nfs nfs4 rw 0 0\n"
        "/dev/sdb1 /zz-velk-mnt/my\\040stick vfat rw 0 0\n"
        "/dev/loop0 /zz-velk-snap/core squashfs ro 0 0\n"
        "overlay /zz-velk-overlay overlay rw 0 0\n"
        "/dev/sdc1 /run/media/usb ext4 rw 0 0\n"
        "/dev/sda1 /zz-velk-boot vfat rw 0 0\n"
        "tmpfs /zz-velk-boot tmpfs rw 0 0\n"  // hides the disk mounted there before
        "/dev/vda " +
        boundFile +
        " ext4 rw 0 0\n"  // a file bound into a container
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n";
    EXPECT_EQ(TableText(DrivesFromMountTable(mounts)),
              "C=/;D=/zz-velk-home;E=/zz-velk-mnt/my stick;F=/zz-velk-nfs;");
    // An overlay at "/" (a container's root) is drive C: all the same.
    EXPECT_EQ(
        TableText(DrivesFromMountTable("overlay / overlay rw 0 0\n/dev/sdb1 /zz-velk-data ext4 rw 0 0\n")),
        "C=/;D=/zz-velk-data;");
}

TEST(MountInfo, MountPointsWithTheirEscapesDecoded) {
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 22 8:2 /srv/data /srv/data/loop rw - ext4 /dev/sda2 rw\n"  // a bind of the same disk
        "41 22 8:17 / /mnt/my\\040stick rw - vfat /dev/sdb1 rw\n"
        "short line\n";
    EXPECT_EQ(MountPointsFromMountInfo(text),
              (std::vector<std::string>{"/", "/srv/data/loop", "/mnt/my stick"}));
}

class DriveStart : public DriveTest {
protected:
    struct Resolution {
        const char* Path;
        const char* Host;  // inside the scratch folder
    };
    // Each path resolves, without an error, to its host path.
    void ExpectResolved(std::span<const Resolution> cases) const {
        for (const Resolution& c : cases) {
            int error = -1;
            std::optional<std::string> host = ResolveDosPath(c.Path, &error);
            ASSERT_TRUE(host) << c.Path;
            EXPECT_EQ(error, DosOk) << c.Path;
            EXPECT_EQ(*host, Host(c.Host)) << c.Path;
        }
    }
};

TEST_F(DriveStart, CurrentDriveHoldsTheWorkingDirectoryByLongestMatch) {
    MakeFolder("c/deep/x");
    MakeFolder("c/other/y");
    struct Case {
        const char* WorkingDirectory;  // inside the scratch folder
        const char* Current;
    };
    const Case cases[] = {
        {"c/deep/x", "D:\\x"}, {"c/deep", "D:\\"}, {"c/other/y", "C:\\other\\y"},
        {"c", "C:\\"},         {"", "C:\\"},  // held by no drive: the first drive's root
    };
    for (const Case& c : cases) {
        StartWith("C=@/c;D=@/c/deep", Host(c.WorkingDirectory));
        EXPECT_EQ(GetCurrentDirectory(), c.Current) << c.WorkingDirectory;
    }
    // The host working directory follows the first drive when no drive held it.
    EXPECT_EQ(std::filesystem::current_path(), root_ / "c");

    // A drive named through a link holds the working directory all the same.
    std::filesystem::create_directory_symlink(root_ / "c", root_ / "alias");
    StartWith("C=@/alias", Host("c/other/y"));
    EXPECT_EQ(GetCurrentDirectory(), "C:\\other\\y");
    EXPECT_EQ(DriveTable().at(0).HostFolder, Host("c"));
}

TEST_F(DriveStart, EachDriveKeepsItsOwnCurrentDirectory) {
    MakeFolder("c/work/src");
    MakeFolder("d/data");
    StartWith("C=@/c;D=@/d", Host("c/work"));
    EXPECT_EQ(GetCurrentDirectory(), "C:\\work");

    EXPECT_EQ(ChangeDirectory("D:\\data"), DosOk);
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(GetCurrentDirectory(), "D:\\data");
    EXPECT_EQ(std::filesystem::current_path(), root_ / "d/data");

    // Relative to drive C's own current directory, which was kept.
    EXPECT_EQ(ChangeDirectory("C:src"), DosOk);
    EXPECT_EQ(GetCurrentDirectory(), "C:\\work\\src");
    EXPECT_EQ(std::filesystem::current_path(), root_ / "c/work/src");
    EXPECT_EQ(*ResolveDosPath("D:x.txt"), Host("d/data/x.txt"));

    EXPECT_EQ(ChangeDirectoryToHostFolder(Host("d")), DosOk);
    EXPECT_EQ(GetCurrentDirectory(), "D:\\");
    EXPECT_EQ(std::filesystem::current_path(), root_ / "d");
    EXPECT_GT(FreeSpaceOfCurrentDrive(), 0);
}

TEST_F(DriveStart, FailedChangesKeepTheCurrentDirectory) {
    MakeFolder("c/work");
    Make("c/file.txt");
    StartWith("C=@/c;E=;F=@/missing", Host("c/work"));
    struct Case {
        const char* Path;
        int Error;
    };
    const Case cases[] = {
        {"\\nowhere", DosPathNotFound},
        {"\\file.txt", DosPathNotFound},
        {"\\nowhere\\deeper", DosPathNotFound},
        {"E:\\", DosInvalidDrive},
        {"F:\\", DosInvalidDrive},
        {"Q:\\", DosInvalidDrive},
        {"", DosPathNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChangeDirectory(c.Path), c.Error) << c.Path;
        EXPECT_EQ(GetCurrentDirectory(), "C:\\work") << c.Path;
    }
    EXPECT_EQ(ChangeDirectoryToHostFolder("/velk-no-such-folder"), DosPathNotFound);
    EXPECT_EQ(std::filesystem::current_path(), root_ / "c/work");

    // Started outside every drive, with a first drive that cannot be entered: the start is
    // the first drive that can, or the end of the program could never change back to it.
    StartWith("C=;D=@/c", root_.string());
    EXPECT_EQ(GetCurrentDirectory(), "D:\\");
    EXPECT_GT(FreeSpaceOfCurrentDrive(), 0);
    EXPECT_NE(ChangeDirectory("C:\\"), DosOk);
    EXPECT_EQ(GetCurrentDirectory(), "D:\\");

    // No drive can be entered at all: the first one, without free space.
    StartWith("C=;E=@/missing", root_.string());
    EXPECT_EQ(GetCurrentDirectory(), "C:\\");
    EXPECT_EQ(FreeSpaceOfCurrentDrive(), -1);
}

TEST_F(DriveStart, PathsResolveIgnoringCaseAndStayInsideTheDrive) {
    Make("c/Docs/Read.Me");
    Make("c/Docs/a.txt");
    Make("c/Docs/A.TXT");
    StartWith("C=@/c", Host("c/Docs"));
    const Resolution cases[] = {
        {"\\DOCS\\READ.ME", "c/Docs/Read.Me"},
        {"/docs/read.me", "c/Docs/Read.Me"},
        {"C:READ.ME", "c/Docs/Read.Me"},
        {"A.TXT", "c/Docs/A.TXT"},  // the exact name before a case-blind match
        {"a.txt", "c/Docs/a.txt"},
        {"New.Txt", "c/Docs/New.Txt"},  // a new name as typed
        {".\\..\\DOCS\\.\\READ.ME", "c/Docs/Read.Me"},
        {"..\\..\\..", "c"},  // the root's parent is the root
        {"\\..\\Docs", "c/Docs"},
        {"C:\\", "c"},
    };
    ExpectResolved(cases);
    int error = 0;
    EXPECT_FALSE(ResolveDosPath("\\NOPE\\X.TXT", &error));
    EXPECT_EQ(error, DosPathNotFound);
    EXPECT_FALSE(ResolveDosPath("Z:\\X.TXT", &error));
    EXPECT_EQ(error, DosInvalidDrive);

    EXPECT_EQ(ChangeDirectory("..\\.."), DosOk);
    EXPECT_EQ(GetCurrentDirectory(), "C:\\");
    EXPECT_EQ(ChangeDirectory("dOcS"), DosOk);
    EXPECT_EQ(GetCurrentDirectory(), "C:\\Docs");  // host names as they are
}

// Case is ignored for every letter, as DOS ignored it for every letter of its code page:
// the same simple case folding as the name matcher's. A name that matches nothing is a new
// name, kept as typed.
TEST_F(DriveStart, PathsResolveIgnoringCaseInEveryScript) {
    Make("c/Папка/Список.txt");
    MakeFolder("c/φάκελος");
    MakeFolder("c/Übung");
    MakeFolder("c/Straße");
    MakeFolder("c/paſrt");
    MakeFolder("c/ab\xff");  // not UTF-8
    MakeFolder("c/дата-1");
    StartWith("C=@/c", Host("c"));
    const Resolution cases[] = {
        {"\\ПАПКА\\СПИСОК.TXT", "c/Папка/Список.txt"},
        {"папка\\список.tx", "c/Папка/список.tx"},
        {"ΦΆΚΕΛΟΣ", "c/φάκελος"},  // final ς and Σ
        {"üBUNG", "c/Übung"},
        {"STRAßE", "c/Straße"},
        {"PAsRT", "c/paſrt"},  // ſ folds to s: one byte for two
        {"AB\xff", "c/ab\xff"},
        {"ДАТА-1", "c/дата-1"},
        {"ДАТА_1", "c/ДАТА_1"},          // not a letter: compared as it is
        {"STRASSE", "c/STRASSE"},        // the simple folding keeps ß apart
        {"AB\xfe", "c/AB\xfe"},          // an invalid byte equals only itself
        {"AB\xc3\xbf", "c/AB\xc3\xbf"},  // ÿ, not the byte 0xFF
        {"ÜBUN", "c/ÜBUN"},
    };
    ExpectResolved(cases);
    int error = 0;
    EXPECT_FALSE(ResolveDosPath("\\ДАТА_1\\X.TXT", &error));
    EXPECT_EQ(error, DosPathNotFound);

    EXPECT_EQ(ChangeDirectory("ПАПКА"), DosOk);
    EXPECT_EQ(GetCurrentDirectory(), "C:\\Папка");  // host names as they are
}
