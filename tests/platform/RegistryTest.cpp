#include "platform/Registry.h"
#include "platform/RegistryStoreFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string settingsKey =
    std::string("\\SOFTWARE\\VEXA Vezuzuzavir\\") + "\\Initialisation\\DEVARavediv";

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

template <typename Call> std::string registryErrorOf(Call call) {
    try {
        call();
    } catch (const RegistryError& error) {
        return error.what();
    }
    return "(no error)";
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        storePath = (folder / "config" / "VEXA Razurar" / "registry").string();
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    fs::path folder;
    std::string storePath;
};

TEST_F(RegistryTest, SavedPathComesBackUnchanged) {
    const std::vector<std::string> paths = {"/home/user/fw/a.bin", "", "/tmp/é ü/Prog ramme\\x.bin",
                                            "/a\nb:c 12:d", std::string("/nul\0byte", 9)};
    for (const std::string& path : paths) {
        {
            Registry registry(storePath);
            ASSERT_TRUE(registry.openKey(settingsKey, true));
            registry.writeString("lastPathFile", path);
            registry.closeKey();
        }
        Registry registry(storePath);
        ASSERT_TRUE(registry.openKey(settingsKey, false));
        ASSERT_TRUE(registry.valueExists("lastPathFile"));
        EXPECT_EQ(registry.readString("lastPathFile"), path);
    }
    // The replacing leaves no temporary file behind.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(fs::path(storePath).parent_path()), fs::directory_iterator()),
        1);
}

TEST_F(RegistryTest, FirstStartFindsNoKeyAndCreatesNothing) {
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, false));
    EXPECT_FALSE(registry.valueExists("lastPathFile"));
    EXPECT_FALSE(fs::exists(storePath));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "x"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_FALSE(fs::exists(storePath));
}

TEST_F(RegistryTest, KeyWithoutTheValue) {
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    EXPECT_TRUE(fs::exists(storePath)); // a created key exists at once, as a registry key would
    EXPECT_FALSE(registry.valueExists("lastPathFile"));
    EXPECT_EQ(registryErrorOf([&] { registry.readString("lastPathFile"); }),
              "Echec à l'obtention des données pour 'lastPathFile'");
}

TEST_F(RegistryTest, ValueOfAnotherTypeIsNotAString) {
    {
        Registry registry(storePath);
        ASSERT_TRUE(registry.openKey(settingsKey, true));
        registry.writeInteger("lastPathFile", 42);
    }
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, false));
    EXPECT_TRUE(registry.valueExists("lastPathFile"));
    EXPECT_EQ(registryErrorOf([&] { registry.readString("lastPathFile"); }),
              "Type de données incorrect pour 'lastPathFile'");
}

TEST_F(RegistryTest, KeysAreTheirExactPathText) {
    const std::string singleBackslash = "\\SOFTWARE\\VEXA Vezuzuzavir\\Initialisation\\DEVARavediv";
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    registry.writeString("lastPathFile", "doubled");
    ASSERT_TRUE(registry.openKey(singleBackslash, true));
    registry.writeString("lastPathFile", "single");
    ASSERT_TRUE(registry.openKey("\\software\\vexa vezuzuzavir\\\\initialisation\\devaravediv", true));
    EXPECT_FALSE(registry.valueExists("lastPathFile"));

    ASSERT_TRUE(registry.openKey(settingsKey, false));
    EXPECT_EQ(registry.readString("lastPathFile"), "doubled");
    ASSERT_TRUE(registry.openKey(singleBackslash, false));
    EXPECT_EQ(registry.readString("lastPathFile"), "single");
    EXPECT_NE(fileText(storePath).find("key 54:" + settingsKey + "\n"), std::string::npos);
}

TEST_F(RegistryTest, WritingOneValueKeepsTheOthers) {
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey("\\Other", true));
    registry.writeInteger("count", -7);
    registry.writeString("name", "kept");
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    registry.writeString("lastPathFile", "/a.bin");
    registry.writeString("lastPathFile", "/b.bin");

    StoreReadResult store = readRegistryStore(storePath);
    ASSERT_EQ(store.status, StoreStatus::Read);
    const RegistryContents expected = {
        {"\\Other", {{"count", RegistryValue(int32_t{-7})}, {"name", RegistryValue(std::string("kept"))}}},
        {settingsKey, {{"lastPathFile", RegistryValue(std::string("/b.bin"))}}}};
    EXPECT_EQ(store.contents, expected);
}

TEST_F(RegistryTest, NoKeyOpenMeansNoValue) {
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    registry.writeString("lastPathFile", "/a.bin");
    registry.closeKey();
    EXPECT_FALSE(registry.valueExists("lastPathFile"));
    EXPECT_EQ(registryErrorOf([&] { registry.readString("lastPathFile"); }),
              "Echec à l'obtention des données pour 'lastPathFile'");
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/b.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
}

TEST_F(RegistryTest, StoreInAFolderThatCannotBeCreated) {
    writeFile(folder / "config", "a file where the configuration folder should be");
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
}

TEST_F(RegistryTest, StoreThatBecameUnwritableAfterOpening) {
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    registry.writeString("lastPathFile", "/a.bin");
    const std::string before = fileText(storePath);
    // A folder in the store's place can be neither read nor replaced.
    fs::rename(storePath, storePath + ".moved");
    fs::create_directory(storePath);
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/b.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_EQ(fileText(storePath + ".moved"), before);
}

TEST_F(RegistryTest, StoreInAReadOnlyFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    fs::create_directories(fs::path(storePath).parent_path());
    fs::permissions(fs::path(storePath).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    fs::permissions(fs::path(storePath).parent_path(), fs::perms::owner_all);
}

class ForeignStoreTest : public RegistryTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ForeignStoreTest, IsNeitherReadNorOverwritten) {
    fs::create_directories(fs::path(storePath).parent_path());
    writeFile(storePath, GetParam());
    EXPECT_FALSE(parseRegistryStore(GetParam()).has_value());

    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, false));
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_FALSE(registry.valueExists("lastPathFile"));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_EQ(fileText(storePath), GetParam());
}

const std::string header = "VEXA Razurar registry 1\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, ForeignStoreTest,
    ::testing::Values("[Settings]\nlastPathFile=/a.bin\n",                  // someone else's file
                      "",                                                   // empty
                      "VEXA Razurar registry 2\nkey 2:\\A\n",               // a later format
                      header + "key 2:\\A",                                 // record not ended
                      header + "key 9:\\A\n",                               // length past the end
                      header + "key x:\\A\n",                               // no length
                      header + "string 1:a 1:b\n",                          // value before any key
                      header + "key 2:\\A\nkey 2:\\A\n",                    // key twice
                      header + "key 2:\\A\ninteger 1:n 1\ninteger 1:n 2\n", // value twice
                      header + "key 2:\\A\ninteger 1:n 2147483648\n",       // out of range
                      header + "key 2:\\A\nboolean 1:n 1\n",                // unknown kind
                      header + "key 2:\\A\nstring 1:n 3:abc trailing\n"));  // junk after a value

TEST_F(RegistryTest, StoreThatIsAFolder) {
    fs::create_directories(storePath);
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_TRUE(fs::is_directory(storePath));
}

TEST(RegistryStorePath, FollowsTheConfigurationFolder) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedConfig != nullptr ? savedConfig : "";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);

    ::setenv("XDG_CONFIG_HOME", "/custom/config", 1);
    EXPECT_EQ(Registry::defaultStorePath(), "/custom/config/VEXA Razurar/registry");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Registry::defaultStorePath(), std::string(home) + "/.config/VEXA Razurar/registry");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Registry::defaultStorePath(), std::string(home) + "/.config/VEXA Razurar/registry");

    if (savedConfig != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    }
}

} // namespace
