// The DOS services on Linux: drives mapped to host folders, per-drive current
// directories, find first / find next with DOS pattern and attribute rules, text files,
// execute, the environment block. Every failure is a DOS error code; errno is
// translated in one place (DosErrorFromErrno).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// DOS error codes.
inline constexpr int DosOk = 0;
inline constexpr int DosFileNotFound = 2;
inline constexpr int DosPathNotFound = 3;
inline constexpr int DosTooManyOpenFiles = 4;
inline constexpr int DosAccessDenied = 5;
inline constexpr int DosNotEnoughMemory = 8;
inline constexpr int DosInvalidDrive = 15;
inline constexpr int DosNoMoreFiles = 18;
inline constexpr int DosWriteFault = 29;
inline constexpr int DosReadFault = 30;
inline constexpr int DosDiskFull = 39;  // reported as 101 (disk write error) by text files

// The one translation of a host errno into a DOS error code.
int DosErrorFromErrno(int hostErrno);

// Attribute bits.
inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrHidden = 0x02;
inline constexpr std::uint8_t AttrSystem = 0x04;
inline constexpr std::uint8_t AttrVolumeLabel = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;
inline constexpr std::uint8_t AttrAll = 0x3F;

// ---- drives ----------------------------------------------------------------------

struct DriveMapping {
    char Letter = 'C';       // upper case
    std::string HostFolder;  // host folder (absolute once in the drive table); empty: cannot be entered
};

// Parses VELK_DRIVES ("C=/srv/data;D=/mnt/usb;P=."). Folders are kept as given, relative
// ones too. Bad entries are left out and reported in problems, each naming the entry.
std::vector<DriveMapping> ParseDriveSetting(std::string_view setting,
                                            std::vector<std::string>* problems = nullptr);
// What is wrong with the VELK_DRIVES of the environment, one line a fault; empty when it
// is unset, empty or sound. The program refuses to start on a faulty setting.
std::vector<std::string> DriveSettingProblems();
// The default table from the text of a mount table (/proc/self/mounts form).
std::vector<DriveMapping> DrivesFromMountTable(std::string_view mountsText);
// The mount points listed in the text of a /proc/self/mountinfo table, escapes decoded.
std::vector<std::string> MountPointsFromMountInfo(std::string_view mountInfoText);

// Builds the drive table (VELK_DRIVES, else the host mount table), the current drive
// and directories from the host working directory, and the environment block. Called
// once at program start (RunProgram); tests call it again after changing the setting.
void StartDosServices();

const std::vector<DriveMapping>& DriveTable();
char CurrentDrive();  // upper-case letter

// ---- directories -----------------------------------------------------------------

// The current directory of the current drive in DOS form: "C:\home\ann" or "C:\".
std::string GetCurrentDirectory();

// Changes the current directory; a path beginning with "X:" also makes drive X current.
// 0 or a DOS error code (3 path not found, 15 invalid drive, ...).
int ChangeDirectory(std::string_view dosPath);

// Changes into a host folder (the folder an entry keeps): the drive whose folder holds it
// becomes current, with the rest of the path as its current directory.
int ChangeDirectoryToHostFolder(std::string_view hostFolder);

// Free bytes available to the user on the current drive, -1 when it cannot be read.
std::int64_t FreeSpaceOfCurrentDrive();

// The host path a DOS path names (drive letter, "\" or "/" separators, "." and "..",
// case-insensitive lookup of existing components). Empty with error set on failure.
std::optional<std::string> ResolveDosPath(std::string_view dosPath, int* error = nullptr);

// ---- find first / find next ------------------------------------------------------

// True when a host name matches a DOS pattern (the last component of a find pattern).
// "?" stands for one character (a UTF-8 sequence, or a byte that is not UTF-8); letters of
// every script compare ignoring case (simple case folding).
bool MatchesDosPattern(std::string_view pattern, std::string_view hostName);

// A DOS pattern split once into its name and extension fields, for matching many names.
struct DosPattern {
    std::string Name;
    std::string Extension;
    bool Valid = true;       // false: more than one dot; matches nothing
    bool MatchesAll = true;  // both fields "*": every name matches
    bool operator==(const DosPattern&) const = default;
};
DosPattern CompileDosPattern(std::string_view pattern);
bool MatchesDosPattern(const DosPattern& pattern, std::string_view hostName);
// True when an entry with these attributes is delivered for the mask.
bool DeliveredForMask(std::uint8_t attributes, std::uint8_t mask);

// What a folder is, beyond its name: the same device, inode and mount mean the same folder.
struct FolderIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t MountId = 0;  // 0: the host did not tell
};

// A folder an enumeration delivered: its name and which folder it was when listed.
struct ListedFolder {
    std::string Name;
    FolderIdentity Identity;
};

// The longest name a host folder holds.
inline constexpr std::size_t HostNameLimit = 255;

class FolderWalk;

// One enumeration. It owns its host directory handle: released at the end of the
// enumeration, when the record starts a new one, and when the record goes away.
class FindRecord {
public:
    FindRecord();
    ~FindRecord();
    FindRecord(FindRecord&&) noexcept;
    FindRecord& operator=(FindRecord&&) noexcept;
    FindRecord(const FindRecord&) = delete;
    FindRecord& operator=(const FindRecord&) = delete;

    // The entry delivered by the last successful step.
    [[nodiscard]] std::string_view Name() const;  // host name, case kept
    [[nodiscard]] std::uint8_t Attr() const;      // a plain file's read-only bit needs a stat
    // Attr() == AttrDirectory, decided without fetching anything for a plain file: the
    // cheap test for a walk that only enters directories.
    [[nodiscard]] bool IsPlainDirectory() const;
    std::uint32_t Time();  // DOS packed date (high word) and time, local time; fetched when read
    std::int64_t Size();   // real size; fetched when read
    [[nodiscard]] std::string HostPath() const;         // full host path of the entry
    [[nodiscard]] std::string_view HostFolder() const;  // host folder being enumerated
    // The delivered entry as a folder to enter; an identity that matches nothing when its
    // status could not be read.
    [[nodiscard]] ListedFolder Listed() const;
    // Whether the delivered name matches pattern, as MatchesDosPattern tells; for a walk's
    // folder read ahead for an equal pattern, as the reading already found.
    [[nodiscard]] bool Matches(const DosPattern& pattern) const;
    // The display line of the delivered match as the read-ahead prepared it with the
    // listing (MatchLinePreparer), and where its date goes; false when none was.
    [[nodiscard]] bool PreparedLine(std::string_view& line, std::size_t& dateAt) const;

    struct State;

private:
    std::unique_ptr<State> state_;
    friend int FindFirst(std::string_view, std::uint8_t, FindRecord&);
    friend int FindFirstHost(std::string_view, std::uint8_t, FindRecord&);
    friend int FindNext(FindRecord&);
    friend int FindFirstIn(FolderWalk&, std::string_view, std::uint8_t, FindRecord&);
    friend int FindSearchedIn(FolderWalk&, const DosPattern&, FindRecord&);
};

// Starts an enumeration of a DOS pattern ("\DOS\*.EXE", "D:*.*", "*"). 0 when an entry
// was delivered; 2, 3, 15 or 18 otherwise.
int FindFirst(std::string_view dosPattern, std::uint8_t attrMask, FindRecord& record);
// Looks up one exact host path (an entry's kept path) as find first does. Its folder is
// opened one name at a time, never through a link, so a path of any length works.
// 2 when the folder holds no such entry, 3 when the folder is gone; any other code says
// the lookup itself failed, not that the file is gone.
int FindFirstHost(std::string_view hostPath, std::uint8_t attrMask, FindRecord& record);
int FindNext(FindRecord& record);

// Writes the display line of a match without its date into line (MaxPreparedLine bytes at
// most): its length, 0 for a match it leaves to the walk; dateAt tells where the date
// goes. Called on the read-ahead's workers, so it reads nothing that may change.
inline constexpr std::size_t MaxPreparedLine = 64;
using MatchLinePreparer = std::size_t (*)(char* line, std::string_view name, std::int64_t size,
                                          std::uint8_t attributes, std::size_t& dateAt);
// The preparer of the walks to come (nil: none), with the size, time and attributes that
// the read-ahead fetches for each match of its pattern.
void PrepareMatchLinesWith(MatchLinePreparer preparer);

// ---- text files ------------------------------------------------------------------

class TextFile {
public:
    TextFile();
    ~TextFile();  // closes without committing a file being written
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
    friend int OpenForReading(TextFile&, std::string_view, std::size_t);
    friend int OpenHostForReading(TextFile&, std::string_view, std::size_t);
    friend int CreateForWriting(TextFile&, std::string_view);
    friend bool AtEndOfFile(TextFile&);
    friend int ReadLine(TextFile&, std::string&, std::size_t, std::uint64_t);
    friend bool LineWasStopped(const TextFile&);
    friend std::uint64_t BytesTaken(const TextFile&);
    friend int WriteLine(TextFile&, std::string_view);
    friend int CloseFile(TextFile&);
};

// Only regular files open for reading; anything else fails at once (never blocks).
int OpenForReading(TextFile& file, std::string_view dosPath, std::size_t bufferSize);
int OpenHostForReading(TextFile& file, std::string_view hostPath, std::size_t bufferSize);
// Create or replace (0666 less the umask). A new file gets its name only when complete;
// an existing one is rewritten in place at the close, as the same file. Only a regular
// file is written: a folder, device, FIFO or socket gives 5 at once. Links are followed
// only where the kernel's protection of sticky folders allows it (5 otherwise).
int CreateForWriting(TextFile& file, std::string_view dosPath);
// The code CreateForWriting would give for the name as things stand, nothing opened for
// writing: 0 for a regular file or a name that can be created.
int CheckWriteTarget(std::string_view dosPath);
// True at the physical end or at a Ctrl-Z.
bool AtEndOfFile(TextFile& file);
// A line ends at CR, LF or CR LF. Keeps at most maxBytes bytes and skips the rest (in
// large reads), but at most skipAtMost bytes of it: a line that goes on past that is left
// there, unfinished, one byte past them (or at the end of the buffer in hand, when that
// is further) (LineWasStopped), so that a file of one endless line is never read to its end.
int ReadLine(TextFile& file, std::string& line, std::size_t maxBytes = 255,
             std::uint64_t skipAtMost = UINT64_MAX);
// True when the last ReadLine stopped inside its line at skipAtMost.
bool LineWasStopped(const TextFile& file);
// Bytes of the file read so far.
std::uint64_t BytesTaken(const TextFile& file);
// Writes the line and CR LF.
int WriteLine(TextFile& file, std::string_view line);
// Closes; for a file being written, commits it. 0 or an error code (the old file kept).
int CloseFile(TextFile& file);

// True when the DOS path names an existing file (of any kind), readable or not.
bool FileExists(std::string_view dosPath);

// ---- execute ---------------------------------------------------------------------

// Runs a program and waits for it. A path with a drive letter goes through the drive
// table; any other is a host path. The tail "/c X" runs the program with "-c" and X.
// 0, 2 (cannot be found or started) or 8 (no memory or processes for a child).
int Execute(std::string_view programPath, std::string_view commandTail);
// The same with the words after the program given as they are (argv[1] on); no word is
// split or read by the service.
int ExecuteWords(std::string_view programPath, std::span<const std::string> arguments);

// ---- environment -----------------------------------------------------------------

// NAME=value entries each ended by NUL, the list by a second NUL; COMSPEC first.
std::span<const char> EnvironmentBlock();
// True for the shells known to run "-c LINE NAME" with NAME as $1 and read "${1}" as
// the value: sh, ash, dash, bash, zsh, ksh, ksh93, mksh, yash and posh, by the program's
// base name.
bool IsPosixShell(std::string_view programPath);

}  // namespace platform
