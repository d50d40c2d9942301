// The tool's temporary folder: made for this user only, and refused when something
// else stands at its name.
#include "platform/Exception.h"
#include "platform/downloads/TemporaryFolder.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class TemporaryFolderTest : public ::testing::Test {
protected:
    TemporaryFolderTest() {
        if (const char* value = std::getenv("TMPDIR")) {
            previous = value;
        }
        ::setenv("TMPDIR", dir.path.c_str(), 1);
    }
    ~TemporaryFolderTest() override {
        if (previous) {
            ::setenv("TMPDIR", previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    std::string refusal() {
        try {
            toolTemporaryFolder();
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    TempDirectory dir;
    fs::path folder = dir.path / toolTemporaryFolderName();
    std::optional<std::string> previous;
};

TEST_F(TemporaryFolderTest, MadeForThisUserOnly) {
    const std::string made = toolTemporaryFolder();
    EXPECT_EQ(made, folder.string() + "/");
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    // The next use finds it as it was left.
    EXPECT_EQ(toolTemporaryFolder(), made);
}

TEST_F(TemporaryFolderTest, TrailingSeparatorsOfTheSystemPathAreDropped) {
    ::setenv("TMPDIR", (dir.path.string() + "//").c_str(), 1);
    EXPECT_EQ(toolTemporaryFolder(), folder.string() + "/");
}

TEST_F(TemporaryFolderTest, LinkPlantedAtTheFolderIsRefused) {
    const fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_NE(refusal().find("it is not a folder"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TemporaryFolderTest, FileAtTheFolderIsRefused) {
    dir.write(toolTemporaryFolderName(), "x");
    EXPECT_NE(refusal().find("it is not a folder"), std::string::npos);
}

TEST_F(TemporaryFolderTest, FolderOthersCanEnterIsRefused) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    EXPECT_NE(refusal().find("other users have access to it"), std::string::npos);
}

TEST_F(TemporaryFolderTest, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(folder.c_str(), 1, 1), 0);
    EXPECT_NE(refusal().find("it belongs to another user"), std::string::npos);
}

} // namespace
