// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/dos_services.hpp"
namespace platform {
// The argument is ignored, so an errno of 0 also comes back as 5 (access denied): test for success
// before converting.
int DosErrorFromErrno(int) { return 5; }
std::vector<DriveMapping> ParseDriveSetting(std::string_view, std::vector<std::string>*) { return {}; }
std::vector<DriveMapping> DrivesFromMountTable(std::string_view) { return {}; }
void StartDosServices() {}
// The function-local static is built empty on the first call and shared by all later ones, so the
// returned reference stays valid between calls.
const std::vector<DriveMapping>& DriveTable() { static std::vector<DriveMapping> t; return t; }
char CurrentDrive() { return 'C'; }
std::string GetCurrentDirectory() { return "C:\\"; }
int ChangeDirectory(std::string_view) { return 3; }
int ChangeDirectoryToHostFolder(std::string_view) { return 3; }
std::int64_t FreeSpaceOfCurrentDrive() { return -1; }
// The int is never written, so a caller has to set it before the call if it reads it afterwards.
std::optional<std::string> ResolveDosPath(std::string_view, int*) { return {}; }
bool MatchesDosPattern(std::string_view, std::string_view) { return false; }
bool DeliveredForMask(std::uint8_t, std::uint8_t) { return false; }
// Has to be complete before the defaulted destructor and moves below, which may need to delete a
// State.
struct FindRecord::State {};
FindRecord::FindRecord() = default;
FindRecord::~FindRecord() = default;
FindRecord::FindRecord(FindRecord&&) noexcept = default;
FindRecord& FindRecord::operator=(FindRecord&&) noexcept = default;
std::string_view FindRecord::Name() const { return {}; }
std::uint8_t FindRecord::Attr() const { return 0; }
std::uint32_t FindRecord::Time() { return 0; }
std::int64_t FindRecord::Size() { return 0; }
std::string FindRecord::HostPath() const { return {}; }
std::string_view FindRecord::HostFolder() const { return {}; }
// 18 means no more files; FindNext answers the same, so a loop that runs while the code is 0 never
// enters its body.
int FindFirst(std::string_view, std::uint8_t, FindRecord&) { return 18; }
int FindFirstHost(std::string_view, std::uint8_t, FindRecord&) { return 2; }
int FindNext(FindRecord&) { return 18; }
struct TextFile::State {};
TextFile::TextFile() = default;
TextFile::~TextFile() = default;
int OpenForReading(TextFile&, std::string_view, std::size_t) { return 2; }
int OpenHostForReading(TextFile&, std::string_view, std::size_t) { return 2; }
int CreateForWriting(TextFile&, std::string_view) { return 5; }
bool AtEndOfFile(TextFile&) { return true; }
// Returns success without touching the string, so a reading loop ends through AtEndOfFile, not
// through an error here.
int ReadLine(TextFile&, std::string&, std::size_t) { return 0; }
int WriteLine(TextFile&, std::string_view) { return 0; }
int CloseFile(TextFile&) { return 0; }
bool FileExists(std::string_view) { return false; }
int Execute(std::string_view, std::string_view) { return 2; }
// The span is empty with a null data pointer: check its size before reading.
std::span<const char> EnvironmentBlock() { return {}; }
}
