/*
 * Exercises the Registry settings store, which keeps keys and typed values in one text file made
 * of a header line and length-prefixed records, next to a ".lock" file used while saving. Each
 * test gets a fresh temporary folder from SetUp and drives Registry through openKey, the value
 * reads and writes, and closeKey. Fixtures put foreign texts, pipes, links, folders or oversized
 * files at the store or lock path, then check that Registry neither reads, waits on nor replaces
 * them. A background thread frees any open() that would block on a named pipe, so such a case
 * fails instead of hanging. The store-level readRegistryStore, parseRegistryStore and
 * formatRegistryStore are checked against what Registry writes.
 */
#include "platform/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "platform/settings/RegistryStoreFile.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The concatenation leaves two backslashes before "Initialisation", so this 54-character key
// differs from its single-backslash spelling; KeysAreTheirExactPathText relies on that, and the
// "key 54:" record it searches for is this key's length prefix.
const std::string settingsKey =
    std::string("\\SOFTWARE\\VEXA Vezuzuzavir\\") + "\\Initialisation\\DEVARavediv";

// Reads the file as raw bytes so that stores can be compared byte for byte before and after a save
// that must leave them alone.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode and truncation make the file hold exactly the given bytes, which the foreign-store
// cases need since some end without a newline.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The first line of a well-formed store; the malformed cases below append broken records to it so
// that only the record is at fault.
const std::string header = "VEXA Razurar registry 1\n";

// Returns the message of a RegistryError thrown by call, or "(no error)" so that a call that
// should have failed shows up as a readable mismatch; other exception types pass through and fail
// the test.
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
    // mkdtemp fills in the XXXXXX in place, hence the writable data(). The store path lies two
    // folders below and is not created, so Registry has to make the folder chain on its first
    // write.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        storePath = (folder / "config" / "VEXA Razurar" / "registry").string();
    }
    void TearDown() override {
        // Owner rights are added back before removal because a test may leave the folder without
        // write permission, which would make remove_all fail.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    fs::path folder;
    std::string storePath;
};

TEST_F(RegistryTest, SavedPathComesBackUnchanged) {
    // The cases cover the empty string, non-ASCII text, a backslash, a newline and colons that
    // look like record syntax, and an embedded NUL; the explicit length 9 keeps the NUL and the
    // byte after it.
    const std::vector<std::string> paths = {"/home/user/fw/a.bin", "", "/tmp/é ü/Prog ramme\\x.bin",
                                            "/a\nb:c 12:d", std::string("/nul\0byte", 9)};
    for (const std::string& path : paths) {
        {
            // The writing Registry is destroyed before a new one reads, so the value must come
            // back from the file rather than from memory.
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
    // The replacing leaves no temporary file behind: only the store and its lock file.
    std::set<std::string> names;
    // Lists the store's folder to show that replacing the store leaves only the two expected
    // names.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(storePath).parent_path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"registry", "registry.lock"}));
}

TEST_F(RegistryTest, FirstStartFindsNoKeyAndCreatesNothing) {
    // With no store yet, opening without creation fails and must not make the file; a write with
    // no key open throws and still creates nothing.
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

// A value that exists but was written as an integer makes readString throw the wrong-type message,
// while valueExists still reports it.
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

// The doubled, single and lower-case spellings are three separate keys: no case folding or
// collapsing of backslashes is done.
TEST_F(RegistryTest, KeysAreTheirExactPathText) {
    const std::string singleBackslash = "\\SOFTWARE\\VEXA Vezuzuzavir\\Initialisation\\DEVARavediv";
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    registry.writeString("lastPathFile", "doubled");
    // openKey switches straight to another key without a closeKey in between.
    ASSERT_TRUE(registry.openKey(singleBackslash, true));
    registry.writeString("lastPathFile", "single");
    // Created empty, so the lower-case spelling finds none of the values written under the other
    // two keys.
    ASSERT_TRUE(registry.openKey("\\software\\vexa vezuzuzavir\\\\initialisation\\devaravediv", true));
    EXPECT_FALSE(registry.valueExists("lastPathFile"));

    ASSERT_TRUE(registry.openKey(settingsKey, false));
    EXPECT_EQ(registry.readString("lastPathFile"), "doubled");
    ASSERT_TRUE(registry.openKey(singleBackslash, false));
    EXPECT_EQ(registry.readString("lastPathFile"), "single");
    EXPECT_NE(fileText(storePath).find("key 54:" + settingsKey + "\n"), std::string::npos);
}

// Values in another key and an earlier value of the same name must survive; the overwritten value
// appears only with its last text.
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

// After closeKey nothing is readable or writable until a key is opened again, though the value
// stays in the store.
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
    // A plain file where the "config" folder belongs stops the folder chain from being made, so
    // opening with creation fails.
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
    // The moved original is byte-for-byte unchanged, so the failed save wrote nothing into the
    // file it had opened before.
    EXPECT_EQ(fileText(storePath + ".moved"), before);
}

TEST_F(RegistryTest, StoreInAReadOnlyFolder) {
    // The superuser can write into a folder without write permission, which would make the
    // expected failures pass.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    fs::create_directories(fs::path(storePath).parent_path());
    // Read and execute only: the folder can be listed but no entry can be added to it.
    fs::permissions(fs::path(storePath).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    // Restores write permission so that TearDown can remove the folder.
    fs::permissions(fs::path(storePath).parent_path(), fs::perms::owner_all);
}

class ForeignStoreTest : public RegistryTest, public ::testing::WithParamInterface<std::string> {};

// Each parameter is a text the parser rejects; Registry must then refuse to read and to write, and
// the file keeps exactly those bytes.
TEST_P(ForeignStoreTest, IsNeitherReadNorOverwritten) {
    fs::create_directories(fs::path(storePath).parent_path());
    writeFile(storePath, GetParam());
    // Checks the parser alone first, so that a failure below is known to come from Registry's
    // handling of a rejected store.
    EXPECT_FALSE(parseRegistryStore(GetParam()).has_value());

    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, false));
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_FALSE(registry.valueExists("lastPathFile"));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_EQ(fileText(storePath), GetParam());
}

// In the "length past the end" case the prefix 9 asks for nine characters where two remain;
// 2147483648 is one above the largest 32-bit signed integer.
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

// A folder at the store's path is refused and left where it is, neither removed nor replaced by a
// file.
TEST_F(RegistryTest, StoreThatIsAFolder) {
    fs::create_directories(storePath);
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_TRUE(fs::is_directory(storePath));
}

// Once a few seconds have passed, keeps opening a named pipe's writing end for any
// reader that waits on it, so that a reader blocked in open() ends instead of hanging
// the test; finish() tells whether one had to be set free.
class BlockedPipeReaderRescue {
public:
    // The first wait is 5000 ms, then 20 ms between tries. Opening the writing end with O_NONBLOCK
    // fails while no reader has the pipe open, so a success means some reader opened it, and that
    // reader is then released.
    explicit BlockedPipeReaderRescue(const std::string& pipe)
        : rescuer([this, pipe] {
              std::unique_lock<std::mutex> lock(mutex);
              auto wait = std::chrono::milliseconds(5000);
              // The predicate form returns true once done is set, ending the loop; it keeps
              // looping only after a timeout with done still false.
              while (!finished.wait_for(lock, wait, [this] { return done; })) {
                  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      rescued = true;
                      ::close(fd);
                  }
                  wait = std::chrono::milliseconds(20);
              }
          }) {}
    ~BlockedPipeReaderRescue() { finish(); }

    // Setting done under the mutex lets the waiting predicate see it; the joinable check lets the
    // destructor call finish a second time without joining twice. The result is read after the
    // join, so the thread's write to rescued is complete.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_all();
        if (rescuer.joinable()) {
            rescuer.join();
        }
        return rescued;
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool rescued = false;
    // Declared last so that the mutex, condition and flags are constructed before the thread
    // starts using them.
    std::thread rescuer;
};

enum class UnusableKind { NamedPipe, LinkToDevZero, OversizedStore, HugeSparseFile };

struct UnusableStore {
    const char* name;
    UnusableKind kind;
};

class UnusableStoreTest : public RegistryTest, public ::testing::WithParamInterface<UnusableStore> {
protected:
    // Puts the unusable thing at the store's path; returns what must stay there.
    std::string makeUnusableStore() const {
        fs::create_directories(fs::path(storePath).parent_path());
        switch (GetParam().kind) {
        case UnusableKind::NamedPipe:
            // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
            // functions returning void.
            EXPECT_EQ(::mkfifo(storePath.c_str(), 0600), 0);
            return "fifo";
        case UnusableKind::LinkToDevZero:
            // /dev/zero yields zero bytes without end, so a store read that does not stop at a
            // size bound would never finish.
            fs::create_symlink("/dev/zero", storePath);
            return "link";
        case UnusableKind::OversizedStore: {
            // Well-formed, but far beyond what the tool ever stores.
            RegistryContents contents;
            // A single value of maxRegistryStoreSize characters makes the formatted store larger
            // than the bound while staying well-formed.
            contents[settingsKey]["lastPathFile"] = std::string(maxRegistryStoreSize, 'x');
            writeFile(storePath, formatRegistryStore(contents));
            return fileText(storePath);
        }
        case UnusableKind::HugeSparseFile:
            writeFile(storePath, header);
            // A 4 GiB file (4 shifted left by 30) that begins with the header and is holes after
            // it, so it takes little disk space.
            fs::resize_file(storePath, std::uintmax_t{4} << 30);
            return "sparse";
        }
        return {};
    }

    void expectStillThere(const std::string& what) const {
        // symlink_status does not follow the link, so the link itself is checked rather than
        // /dev/zero.
        const fs::file_status status = fs::symlink_status(storePath);
        if (what == "fifo") {
            EXPECT_EQ(status.type(), fs::file_type::fifo);
        } else if (what == "link") {
            EXPECT_EQ(fs::read_symlink(storePath), "/dev/zero");
        } else if (what == "sparse") {
            EXPECT_EQ(fs::file_size(storePath), std::uintmax_t{4} << 30);
        } else {
            EXPECT_EQ(fileText(storePath), what);
        }
    }
};

// Neither waited on nor read whole: nothing can be read, and saving gives the
// registry's message without touching what is there.
TEST_P(UnusableStoreTest, IsRefusedAtOnce) {
    const std::string what = makeUnusableStore();
    // The rescuer starts before Registry touches the path, so a blocking open of the pipe cannot
    // hang the test.
    BlockedPipeReaderRescue rescue(storePath);
    Registry registry(storePath);
    EXPECT_FALSE(registry.openKey(settingsKey, false));
    EXPECT_FALSE(registry.valueExists("lastPathFile"));
    EXPECT_FALSE(registry.openKey(settingsKey, true));
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_FALSE(rescue.finish()) << "the store's path was opened and waited on";
    expectStillThere(what);
}

// The name generator gives each case a readable test name instead of an index.
INSTANTIATE_TEST_SUITE_P(Kinds, UnusableStoreTest,
                         ::testing::Values(UnusableStore{"NamedPipe", UnusableKind::NamedPipe},
                                           UnusableStore{"LinkToDevZero", UnusableKind::LinkToDevZero},
                                           UnusableStore{"OversizedStore", UnusableKind::OversizedStore},
                                           UnusableStore{"HugeSparseFile", UnusableKind::HugeSparseFile}),
                         [](const ::testing::TestParamInfo<UnusableStore>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RegistryTest, StoreJustUnderTheBoundIsRead) {
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    // The value's length is written in digits too: the longest value that fits.
    const std::size_t empty = formatRegistryStore({{settingsKey, {{"lastPathFile", ""}}}}).size();
    std::size_t room = maxRegistryStoreSize - empty;
    room -= std::to_string(room).size() - 1;
    const std::string longest(room, 'p');
    registry.writeString("lastPathFile", longest);
    // The store reaches the bound exactly and is still read back, so the bound itself is allowed.
    EXPECT_EQ(fs::file_size(storePath), maxRegistryStoreSize);
    EXPECT_EQ(registry.readString("lastPathFile"), longest);
}

// A large value added by hand brings the store within a few bytes of the bound. A
// longer path saved by the tool would take it past the bound, into a store that no
// later start could read: the save is refused and the store stays as it was.
TEST_F(RegistryTest, SaveThatWouldPassTheBoundIsRefused) {
    // Points the configuration folder at the temporary one so that AppSettings reads this same
    // store file.
    const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", (folder / "config").string());
    const fs::path storeFolder = fs::path(storePath).parent_path();
    fs::create_directories(storeFolder);
    RegistryContents contents;
    contents[settingsKey]["lastPathFile"] = std::string("/fw/a.bin");
    contents[settingsKey]["downloadHost"] = std::string("downloads.test:8080");
    contents[settingsKey]["note"] = std::string(maxRegistryStoreSize, 'n');
    // A reference into the variant, so pop_back shortens the stored value in place.
    std::string& note = std::get<std::string>(contents[settingsKey]["note"]);
    // Trimming one character at a time stops at about eight bytes under the bound; the new path is
    // 21 characters against 9, so the save would end a few bytes past it.
    while (formatRegistryStore(contents).size() > maxRegistryStoreSize - 8) {
        note.pop_back();
    }
    writeFile(storePath, formatRegistryStore(contents));
    const std::string before = fileText(storePath);
    ASSERT_GT(before.size(), maxRegistryStoreSize - 16);

    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, false));
    EXPECT_EQ(registry.readString("lastPathFile"), "/fw/a.bin");
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/fw/a-longer-name.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");

    EXPECT_TRUE(fileText(storePath) == before) << "the store changed";
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(storeFolder)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"registry", "registry.lock"}));
    Registry nextStart(storePath);
    ASSERT_TRUE(nextStart.openKey(settingsKey, false));
    EXPECT_EQ(nextStart.readString("lastPathFile"), "/fw/a.bin");
    // AppSettings still reads another setting from the untouched store.
    EXPECT_EQ(AppSettings::downloadHost(), "downloads.test:8080");
}

// Several tools saving at once, each a process of its own: every value of every one
// of them is in the store afterwards.
TEST_F(RegistryTest, ToolsSavingAtOnceLoseNothing) {
    constexpr int tools = 4;
    constexpr int valuesEach = 40;
    std::vector<pid_t> children;
    for (int tool = 0; tool < tools; ++tool) {
        // Separate processes, so the lock file is what keeps the saves apart. The children end
        // with _exit so that they run neither the test framework's shutdown nor exit handlers.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            try {
                Registry registry(storePath);
                ok = registry.openKey(settingsKey, true);
                for (int value = 0; ok && value < valuesEach; ++value) {
                    // Names differ per tool and per value, so a save that overwrote another's
                    // would leave fewer than 4 × 40 = 160 values.
                    registry.writeInteger("tool" + std::to_string(tool) + "-" + std::to_string(value), value);
                }
            } catch (const RegistryError&) {
                ok = false;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const StoreReadResult store = readRegistryStore(storePath);
    ASSERT_EQ(store.status, StoreStatus::Read);
    ASSERT_EQ(store.contents.count(settingsKey), 1u);
    EXPECT_EQ(store.contents.at(settingsKey).size(), std::size_t{tools * valuesEach});
}

TEST_F(RegistryTest, LockHeldElsewhereFailsTheSaveAfterItsWait) {
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    registry.writeString("lastPathFile", "/a.bin");
    const std::string before = fileText(storePath);
    // Opened without O_CREAT: the earlier save must already have made the lock file. While this
    // descriptor holds the flock, the save below fails once its wait ends.
    const int held = ::open((storePath + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/b.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_EQ(fileText(storePath), before);
    // Reading takes no lock.
    EXPECT_EQ(registry.readString("lastPathFile"), "/a.bin");
    ::close(held);
    // Once the lock is released the same Registry can save again.
    registry.writeString("lastPathFile", "/b.bin");
    EXPECT_EQ(registry.readString("lastPathFile"), "/b.bin");
}

class ForeignLockFileTest : public RegistryTest, public ::testing::WithParamInterface<bool> {};

// A link or a named pipe where the lock file belongs is neither followed nor waited on.
TEST_P(ForeignLockFileTest, FailsTheSave) {
    // True puts a named pipe at the lock path, false a symbolic link to a path that does not
    // exist.
    const bool pipe = GetParam();
    Registry registry(storePath);
    ASSERT_TRUE(registry.openKey(settingsKey, true));
    const std::string lockPath = storePath + ".lock";
    const std::string target = (folder / "elsewhere").string();
    // Removes the lock file the opening may have made, so the pipe or link can take its name.
    fs::remove(lockPath);
    if (pipe) {
        ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
    } else {
        fs::create_symlink(target, lockPath);
    }
    BlockedPipeReaderRescue rescue(lockPath);
    EXPECT_EQ(registryErrorOf([&] { registry.writeString("lastPathFile", "/a.bin"); }),
              "Echec à la définition des données pour 'lastPathFile'");
    EXPECT_FALSE(rescue.finish());
    // The link's target still does not exist, so the lock file was not opened through the link
    // with creation.
    EXPECT_FALSE(fs::exists(target));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignLockFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "NamedPipe" : "Link");
                         });

// The tool's addresses are read from the same store, at start as well.
TEST_F(RegistryTest, AddressesKeepTheirDefaultsWhenTheStoreIsAPipe) {
    const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", (folder / "config").string());
    // Read before the pipe exists, with no store yet, so this is the built-in address.
    const std::string builtIn = AppSettings::helpAddress();
    fs::create_directories(fs::path(storePath).parent_path());
    ASSERT_EQ(::mkfifo(storePath.c_str(), 0600), 0);
    BlockedPipeReaderRescue rescue(storePath);
    EXPECT_EQ(AppSettings::helpAddress(), builtIn);
    EXPECT_FALSE(rescue.finish()) << "the store's path was opened and waited on";
}

// An absolute XDG_CONFIG_HOME is used as given; a relative one is ignored like an unset one, both
// falling back to HOME's ".config".
TEST(RegistryStorePath, FollowsTheConfigurationFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);

    const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", "/custom/config");
    EXPECT_EQ(Registry::defaultStorePath(), "/custom/config/VEXA Razurar/registry");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Registry::defaultStorePath(), std::string(home) + "/.config/VEXA Razurar/registry");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Registry::defaultStorePath(), std::string(home) + "/.config/VEXA Razurar/registry");
}

} // namespace
