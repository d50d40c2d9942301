// The tool's temporary folder: made for this user only, under folders that no other
// user can change; a fresh private folder of its own when something else stands at its
// name.
#include "platform/downloads/TemporaryFolder.h"
#include "platform/Exception.h"
#include "tests/platform/TempDirectory.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A user that is not this one, for the folders that only root can give away.
constexpr uid_t otherUser = 1;

void setMode(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

class TemporaryFolderTest : public ::testing::Test {
protected:
    static void useSystemPath(const fs::path& path) { ::setenv("TMPDIR", path.c_str(), 1); }

    std::string refusal() {
        try {
            toolTemporaryFolder();
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    // A real folder, not a link, of this user and no one else.
    static void expectPrivate(const std::string& folder) {
        struct stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(status.st_uid, ::geteuid()) << folder;
    }

    TempDirectory dir;
    // The system's temporary path, here unless a test points it elsewhere.
    ScopedEnvironmentVariable systemPath{"TMPDIR", dir.path.string()};
    fs::path folder = dir.path / toolTemporaryFolderName();
};

TEST_F(TemporaryFolderTest, MadeForThisUserOnly) {
    const std::string made = toolTemporaryFolder();
    EXPECT_EQ(made, folder.string() + "/");
    expectPrivate(made);
    // The next use finds it as it was left.
    EXPECT_EQ(toolTemporaryFolder(), made);
}

TEST_F(TemporaryFolderTest, TrailingSeparatorsOfTheSystemPathAreDropped) {
    useSystemPath(dir.path.string() + "//");
    EXPECT_EQ(toolTemporaryFolder(), folder.string() + "/");
}

// What stands at razurar-<uid> instead of a private folder of this user.
struct Squatter {
    const char* name;
    // Puts it at folder; false when this user cannot (only root can give a folder away).
    std::function<bool(const fs::path& folder, const fs::path& elsewhere)> plant;
};

class TemporaryFolderSquatterTest : public TemporaryFolderTest,
                                    public ::testing::WithParamInterface<Squatter> {};

bool folderWithMode(const fs::path& folder, mode_t mode) {
    fs::create_directory(folder);
    return ::chmod(folder.c_str(), mode) == 0;
}

// Another user who makes razurar-<uid> first must not lock the tool out of its update
// checks, nor be let in: a fresh private folder is made beside it and used from then on.
TEST_P(TemporaryFolderSquatterTest, FreshPrivateFolderIsUsedInstead) {
    const fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directory(elsewhere);
    setMode(elsewhere, 0700);
    if (!GetParam().plant(folder, elsewhere)) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const auto squatterStatus = fs::symlink_status(folder);

    const std::string used = toolTemporaryFolder();
    ASSERT_EQ(used.rfind(folder.string() + "-", 0), 0u) << used;
    EXPECT_EQ(used.size(), folder.string().size() + 8) << used; // "-XXXXXX/"
    EXPECT_EQ(used.back(), '/');
    expectPrivate(used);
    // Made once, then used again.
    EXPECT_EQ(toolTemporaryFolder(), used);
    // The squatter is left as it is, and nothing went through a link.
    EXPECT_EQ(fs::symlink_status(folder).type(), squatterStatus.type());
    EXPECT_EQ(fs::symlink_status(folder).permissions(), squatterStatus.permissions());
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Squatters, TemporaryFolderSquatterTest,
                         ::testing::Values(Squatter{"LinkToAFolder",
                                                    [](const fs::path& f, const fs::path& e) {
                                                        fs::create_directory_symlink(e, f);
                                                        return true;
                                                    }},
                                           Squatter{"File",
                                                    [](const fs::path& f, const fs::path&) {
                                                        std::ofstream(f) << "x";
                                                        return true;
                                                    }},
                                           Squatter{"OthersMayRead",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return folderWithMode(f, 0704);
                                                    }},
                                           Squatter{"OthersMayWrite",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return folderWithMode(f, 0702);
                                                    }},
                                           Squatter{"OthersMayEnter",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return folderWithMode(f, 0701);
                                                    }},
                                           Squatter{"GroupMayRead",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return folderWithMode(f, 0740);
                                                    }},
                                           Squatter{"GroupMayWrite",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return folderWithMode(f, 0720);
                                                    }},
                                           Squatter{"GroupMayEnter",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return folderWithMode(f, 0710);
                                                    }},
                                           Squatter{"AnotherUsersFolder",
                                                    [](const fs::path& f, const fs::path&) {
                                                        return ::geteuid() == 0 && folderWithMode(f, 0700) &&
                                                               ::chown(f.c_str(), otherUser, otherUser) == 0;
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fresh folder is not kept for good: once the name is free the tool's own folder is
// made again, and a fresh folder that has gone (a cleaner) is made anew.
TEST_F(TemporaryFolderTest, FreshFolderGivesWayAndIsMadeAnewWhenGone) {
    std::ofstream(folder) << "x";
    const std::string fresh = toolTemporaryFolder();
    fs::remove(fresh);
    const std::string again = toolTemporaryFolder();
    EXPECT_NE(again, folder.string() + "/");
    expectPrivate(again);
    fs::remove(folder);
    EXPECT_EQ(toolTemporaryFolder(), folder.string() + "/");
}

// The folders above the tool's own: the system's temporary path is made inside the test's
// folder as "shared", or below it as "shared/inner", with shared in the given mode, and
// is reached directly or through a link.
struct Above {
    const char* name;
    mode_t sharedMode;
    bool inner;
    bool throughLink;
    bool accepted;
};

class TemporaryFolderAboveTest : public TemporaryFolderTest, public ::testing::WithParamInterface<Above> {};

// A folder above that others may write to lets them move the tool's folder away and put
// their own in its place between the signature check and the opening; unless it is
// sticky, it is refused, and nothing is made under it.
TEST_P(TemporaryFolderAboveTest, EveryFolderAboveIsClosedToOthers) {
    const Above& c = GetParam();
    const fs::path shared = dir.path / "shared";
    fs::create_directory(shared);
    const fs::path system = c.inner ? shared / "inner" : shared;
    fs::create_directories(system);
    setMode(system, c.inner ? 0700 : c.sharedMode);
    setMode(shared, c.sharedMode);
    if (c.throughLink) {
        fs::create_directory_symlink(system, dir.path / "link");
        useSystemPath(dir.path / "link");
    } else {
        useSystemPath(system);
    }
    const fs::path expected = system / toolTemporaryFolderName();

    if (c.accepted) {
        EXPECT_EQ(toolTemporaryFolder(), expected.string() + "/");
        expectPrivate(expected);
    } else {
        EXPECT_EQ(refusal(), "The temporary folder " + expected.string() +
                                 " cannot be used: other users can write to " + shared.string());
        EXPECT_FALSE(fs::exists(fs::symlink_status(expected)));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TemporaryFolderAboveTest,
                         ::testing::Values(Above{"OpenToAll", 0777, false, false, false},
                                           Above{"OpenToAllSticky", 01777, false, false, true},
                                           Above{"OthersMayWrite", 0703, false, false, false},
                                           Above{"GroupMayWrite", 0770, false, false, false},
                                           Above{"GroupMayWriteSticky", 01770, false, false, true},
                                           Above{"OthersMayRead", 0755, false, false, true},
                                           Above{"ParentOpenToAll", 0777, true, false, false},
                                           Above{"ParentGroupMayWrite", 0730, true, false, false},
                                           Above{"ParentOpenToAllSticky", 01777, true, false, true},
                                           Above{"LinkToAnOpenFolder", 0777, false, true, false},
                                           Above{"LinkToAPrivateFolder", 0700, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemporaryFolderTest, FolderAboveOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const fs::path theirs = dir.path / "theirs";
    fs::create_directories(theirs / "inner");
    setMode(theirs, 0755);
    ASSERT_EQ(::chown(theirs.c_str(), otherUser, otherUser), 0);
    useSystemPath(theirs / "inner");
    const fs::path expected = theirs / "inner" / toolTemporaryFolderName();
    EXPECT_EQ(refusal(), "The temporary folder " + expected.string() + " cannot be used: " + theirs.string() +
                             " belongs to another user");
    EXPECT_FALSE(fs::exists(expected));
}

TEST_F(TemporaryFolderTest, MissingSystemPathIsRefused) {
    useSystemPath(dir.path / "missing");
    EXPECT_EQ(refusal(), "The temporary folder " +
                             (dir.path / "missing" / toolTemporaryFolderName()).string() +
                             " cannot be used: No such file or directory");
}

} // namespace
