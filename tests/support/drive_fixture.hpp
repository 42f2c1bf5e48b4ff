// Drives for tests: a scratch folder to build them in, removed with everything below it
// (also trees deeper than the host's path limit); VELK_DRIVES and the working folder set
// for the test's own process and put back afterwards; and a fixture with both.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A fresh folder under the temporary folder, removed at the end with all it holds, even
// when the test made parts of it unreadable.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix = "velk-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Root() const { return root_; }
    // The host path of relative inside the folder.
    [[nodiscard]] std::string Host(const std::string& relative) const;
    // A file inside the folder holding content, its parent folders created; its host path.
    std::string Make(const std::string& relative, const std::string& content = "") const;
    std::string MakeFolder(const std::string& relative) const;
    // A VELK_DRIVES setting with every "@" standing for the folder: "C=@/c;D=@/d".
    [[nodiscard]] std::string Setting(std::string_view setting) const;

private:
    std::filesystem::path root_;
};

// VELK_DRIVES and the working folder of the test's process: both as found and the DOS
// services started on them again once this ends.
class DriveSetting {
public:
    DriveSetting();
    ~DriveSetting();
    DriveSetting(const DriveSetting&) = delete;
    DriveSetting& operator=(const DriveSetting&) = delete;

    // Sets VELK_DRIVES, enters workingDirectory (unless empty) and starts the DOS services.
    void Start(const std::string& setting, const std::string& workingDirectory = "");

private:
    std::filesystem::path savedWorkingDirectory_;
    std::optional<std::string> savedDrives_;
};

// A scratch folder for the test's drives, with VELK_DRIVES pointing into it.
class DriveTest : public ::testing::Test {
protected:
    std::string Make(const std::string& relative, const std::string& content = "") {
        return folder_.Make(relative, content);
    }
    std::string MakeFolder(const std::string& relative) { return folder_.MakeFolder(relative); }
    std::string Host(const std::string& relative) const { return folder_.Host(relative); }

    // VELK_DRIVES from the setting, with "@" standing for the scratch folder; started
    // from the given working directory (unless empty).
    void StartWith(const std::string& setting, const std::string& workingDirectory = "") {
        drives_.Start(folder_.Setting(setting), workingDirectory);
    }

    ScratchFolder folder_;
    const std::filesystem::path& root_ = folder_.Root();

private:
    DriveSetting drives_;  // after folder_: put back before the folder is removed
};
