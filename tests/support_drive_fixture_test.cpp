// The tests' drive fixture: its scratch folder goes whatever the test left in it, and the
// drive setting and working folder come back as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/deep_tree.hpp"
#include "support/drive_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// Checks that the fixtures undo what a test did. Each test works inside an inner block and checks
// after its closing brace, once the destructors have run, so the values to compare are kept
// outside that block.
TEST(ScratchFolder, GoesWithATreePastThePathLimitAndFoldersMadeUnreadable) {
    fs::path root;
    {
        const ScratchFolder scratch("velk-fixture");
        root = scratch.Root();
        ASSERT_TRUE(fs::is_directory(root));
        EXPECT_EQ(scratch.Setting("C=@/c;D=/x@"), "C=" + root.string() + "/c;D=/x" + root.string());
        // 22 names of 200 characters, each with a slash, come to 4422 bytes, past Linux's
        // 4096-byte limit for one path.
        const std::string deep =
            deep_tree::MakeDeepFile(root.string(), std::string(200, 'd'), 22, "DEEP.TXT", "x");
        ASSERT_FALSE(deep.empty());
        ASSERT_GT(deep.size(), 4096u);
        scratch.Make("locked/inner/file.txt", "x");
        // The inner folder is locked first: once the outer one has mode 0, an ordinary user can no
        // longer reach it by path.
        ASSERT_EQ(::chmod(scratch.Host("locked/inner").c_str(), 0), 0);
        ASSERT_EQ(::chmod(scratch.Host("locked").c_str(), 0), 0);
        ASSERT_EQ(::chmod(root.c_str(), 0500), 0);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(DriveSetting, PutsBackTheSettingAndTheWorkingFolder) {
    const fs::path before = fs::current_path();
    const char* drives = std::getenv("VELK_DRIVES");
    // Copied, since a later setenv may invalidate the pointer; nullopt keeps unset apart from
    // empty.
    const std::optional<std::string> setting =
        drives != nullptr ? std::optional<std::string>(drives) : std::nullopt;
    {
        const ScratchFolder scratch("velk-fixture");
        // Declared after scratch and so destroyed before it.
        DriveSetting changed;
        changed.Start(scratch.Setting("C=@"), scratch.Root().string());
        EXPECT_EQ(fs::current_path(), scratch.Root());
        ASSERT_NE(std::getenv("VELK_DRIVES"), nullptr);
        EXPECT_EQ(std::string(std::getenv("VELK_DRIVES")), "C=" + scratch.Root().string());
    }
    EXPECT_EQ(fs::current_path(), before);
    const char* after = std::getenv("VELK_DRIVES");
    EXPECT_EQ(after != nullptr ? std::optional<std::string>(after) : std::nullopt, setting);
}

}  // namespace
