// A scratch folder tree for the DOS services tests, with VELK_DRIVES pointing into it;
// the working directory and the setting are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/dos/dos_services.hpp"
#include "support/deep_tree.hpp"

class DosTree : public ::testing::Test {
protected:
    void SetUp() override {
        savedWorkingDirectory_ = std::filesystem::current_path();
        if (const char* drives = std::getenv("VELK_DRIVES"); drives != nullptr) savedDrives_ = drives;
        std::string pattern = (std::filesystem::temp_directory_path() / "velk-dos-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = std::filesystem::canonical(pattern);
    }

    void TearDown() override {
        std::filesystem::current_path(savedWorkingDirectory_);
        if (savedDrives_) {
            ::setenv("VELK_DRIVES", savedDrives_->c_str(), 1);
        } else {
            ::unsetenv("VELK_DRIVES");
        }
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        deep_tree::RemoveTree(root_.string());  // also trees deeper than the path limit
        platform::StartDosServices();
    }

    // A path inside the scratch folder, its parent folders created.
    std::string Make(const std::string& relative, const std::string& content = "") {
        std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string MakeFolder(const std::string& relative) {
        std::filesystem::create_directories(root_ / relative);
        return (root_ / relative).string();
    }
    std::string Host(const std::string& relative) const { return (root_ / relative).string(); }

    // VELK_DRIVES from the setting, with "@" standing for the scratch folder; started
    // from the given working directory.
    void StartWith(const std::string& setting, const std::string& workingDirectory) {
        std::string expanded;
        for (char c : setting) expanded += c == '@' ? root_.string() : std::string(1, c);
        ::setenv("VELK_DRIVES", expanded.c_str(), 1);
        std::filesystem::current_path(workingDirectory);
        platform::StartDosServices();
    }

    std::filesystem::path root_;

private:
    std::filesystem::path savedWorkingDirectory_;
    std::optional<std::string> savedDrives_;
};
