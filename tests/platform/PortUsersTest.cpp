// Which of another process's descriptors the look for the port's users follows to its
// file: only those whose link text may name the port, decided from the text alone, so
// that a file on a slow or stuck file system is never touched.
#include "platform/serial/PortUsers.h"
#include "tests/platform/SlowFileSystem.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct LinkTextCase {
    const char* name;
    const char* linkText;
    bool mayBePort;
};

constexpr const char* portLinkText = "/run/ports/instrument";

class LinkText : public testing::TestWithParam<LinkTextCase> {};

TEST_P(LinkText, IsFollowedOnlyWhenItMayNameThePort) {
    EXPECT_EQ(linkTextMayBePort(GetParam().linkText, portLinkText), GetParam().mayBePort);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, LinkText,
    testing::Values(LinkTextCase{"UsbSerialDevice", "/dev/ttyACM0", true},
                    LinkTextCase{"PseudoTerminal", "/dev/pts/7", true},
                    LinkTextCase{"RemovedDeviceNode", "/dev/ttyACM0 (deleted)", true},
                    LinkTextCase{"ThePortsOwnPath", portLinkText, true},
                    LinkTextCase{"RegularFile", "/home/user/notes.txt", false},
                    LinkTextCase{"NetworkShare", "/mnt/nfs/firmware.bin", false},
                    LinkTextCase{"FuseMount", "/run/user/1000/gvfs/file", false},
                    LinkTextCase{"NameStartingLikeDev", "/devices/ttyACM0", false},
                    LinkTextCase{"DevFolderItself", "/dev/", false},
                    LinkTextCase{"BeneathThePortsPath", "/run/ports/instrument/x", false},
                    LinkTextCase{"Socket", "socket:[40213]", false},
                    LinkTextCase{"Pipe", "pipe:[40214]", false},
                    LinkTextCase{"AnonymousInode", "anon_inode:[eventfd]", false},
                    LinkTextCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkText, NoPortPathMatchesOnlyDevices) {
    EXPECT_FALSE(linkTextMayBePort("", ""));
    EXPECT_FALSE(linkTextMayBePort("/tmp/file", ""));
    EXPECT_TRUE(linkTextMayBePort("/dev/ttyUSB0", ""));
}

// Another process that holds a file open until it is let go. The child makes only
// async-signal-safe calls, as a child of a threaded process must.
class FileHolder {
public:
    explicit FileHolder(const std::string& path) {
        int ready[2];
        int release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        const char* file = path.c_str();
        child = fork();
        if (child == 0) {
            close(ready[0]);
            close(release[1]);
            const char opened = open(file, O_RDONLY | O_CLOEXEC) >= 0 ? 1 : 0;
            (void)!write(ready[1], &opened, 1);
            char ignored = 0;
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        releaseEnd = release[1];
        char answer = 0;
        opened = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 1;
        close(ready[0]);
    }
    ~FileHolder() {
        close(releaseEnd);
        if (child > 0) {
            waitpid(child, nullptr, 0);
        }
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool opened = false;

private:
    pid_t child = -1;
    int releaseEnd = -1;
};

// A terminal that nobody else has open, so that the look goes through every process.
class FreeTerminal {
public:
    FreeTerminal() : master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw std::runtime_error("posix_openpt");
        }
        port = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (port < 0) {
            throw std::runtime_error("open the terminal");
        }
    }
    ~FreeTerminal() {
        close(port);
        close(master);
    }
    FreeTerminal(const FreeTerminal&) = delete;
    FreeTerminal& operator=(const FreeTerminal&) = delete;

    int master;
    int port = -1;
};

// A process that holds a file open on a slow file system does not make the look wait:
// the file is never asked for its attributes.
TEST(PortUsers, NeverTouchAFileOnAnotherFileSystem) {
    TempDirectory folder;
    const std::string mountPoint = (folder.path / "slow").string();
    std::filesystem::create_directory(mountPoint);
    SlowFileSystem slow(mountPoint);
    if (!slow.mounted()) {
        GTEST_SKIP() << "no FUSE mount here: " << slow.failure();
    }
    FileHolder holder(slow.filePath());
    ASSERT_TRUE(holder.opened);
    FreeTerminal terminal;
    const int requestsBefore = slow.attributeRequests();

    EXPECT_FALSE(anotherProcessHasPort(terminal.port));
    EXPECT_EQ(slow.attributeRequests(), requestsBefore);
}

} // namespace
