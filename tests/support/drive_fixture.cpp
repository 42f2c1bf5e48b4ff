// Scratch folders and VELK_DRIVES settings for the tests that build drives.
#include "support/drive_fixture.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/dos/dos_services.hpp"
#include "platform/dos/read_ahead.hpp"
#include "support/deep_tree.hpp"

// Builds scratch folders and switches the test's process from one drive setting to another. A
// setting with "@" in it is expanded to real host paths, put into VELK_DRIVES, and only then are
// the DOS services started again. The destructors undo both kinds of change and report no file
// errors.
ScratchFolder::ScratchFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    // mkdtemp has written the real name over the X's in pattern; canonical then resolves links, so
    // root_ holds none.
    root_ = std::filesystem::canonical(pattern);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    deep_tree::RemoveTree(root_.string());
}

std::string ScratchFolder::Host(const std::string& relative) const { return (root_ / relative).string(); }

std::string ScratchFolder::Make(const std::string& relative, const std::string& content) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

std::string ScratchFolder::MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return (root_ / relative).string();
}

std::string ScratchFolder::Setting(std::string_view setting) const {
    std::string expanded;
    // With the folder at /tmp/v, "C=@/c;D=@/d" becomes "C=/tmp/v/c;D=/tmp/v/d".
    for (const char c : setting) expanded += c == '@' ? root_.string() : std::string(1, c);
    return expanded;
}

DriveSetting::DriveSetting() : savedWorkingDirectory_(std::filesystem::current_path()) {
    // An unset variable leaves savedDrives_ without a value, which is not the same as an empty
    // one: the destructor then removes the variable.
    if (const char* drives = std::getenv("VELK_DRIVES"); drives != nullptr) savedDrives_ = drives;
}

DriveSetting::~DriveSetting() {
    std::error_code ignored;
    std::filesystem::current_path(savedWorkingDirectory_, ignored);
    if (savedDrives_) {
        ::setenv("VELK_DRIVES", savedDrives_->c_str(), 1);
    } else {
        ::unsetenv("VELK_DRIVES");
    }
    // A read-ahead worker left in a reading reads the drive and mount tables: it ends first.
    platform::dos::ReadAheadWorkersEnded(std::chrono::seconds(10));
    platform::StartDosServices();
}

void DriveSetting::Start(const std::string& setting, const std::string& workingDirectory) {
    ::setenv("VELK_DRIVES", setting.c_str(), 1);
    // Throws when the folder cannot be entered; VELK_DRIVES is changed by then, and the destructor
    // puts it back.
    if (!workingDirectory.empty()) std::filesystem::current_path(workingDirectory);
    platform::dos::ReadAheadWorkersEnded(std::chrono::seconds(10));
    platform::StartDosServices();
}
