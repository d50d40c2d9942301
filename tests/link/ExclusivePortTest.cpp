// The instrument's port is held for this process alone: another program that has the
// port open, with or without its lock, makes the opening fail with "Device or
// resource busy" and the port stays closed; once that program has let go, detection
// opens the port again.
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using emulator::FakeDeviceTree;
using emulator::InstrumentEmulator;
using linktest::Entry;
using linktest::takeLog;

// Another program with the port open: a child process that opens the device (and
// locks it when told), reports whether that worked, and keeps it until released.
// The child makes only async-signal-safe calls, as a child of a threaded process must.
class PortHolder {
public:
    PortHolder(const std::string& path, bool lock) {
        int ready[2];
        int release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        const char* device = path.c_str();
        child = fork();
        if (child == 0) {
            close(ready[0]);
            close(release[1]);
            const int port = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char opened = port >= 0 && (!lock || flock(port, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            (void)!write(ready[1], &opened, 1);
            char ignored = 0;
            (void)!read(release[0], &ignored, 1); // ends when the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        releaseEnd = release[1];
        char opened = 0;
        held = child > 0 && read(ready[0], &opened, 1) == 1 && opened == 1;
        close(ready[0]);
    }
    ~PortHolder() { letGo(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    void letGo() {
        if (releaseEnd >= 0) {
            close(releaseEnd);
            releaseEnd = -1;
        }
        if (child > 0) {
            waitpid(child, nullptr, 0);
            child = -1;
        }
    }

    bool held = false;

private:
    pid_t child = -1;
    int releaseEnd = -1;
};

struct HolderCase {
    const char* name;
    bool lock;
};

class PortHeldElsewhere : public testing::TestWithParam<HolderCase> {
protected:
    void SetUp() override { takeLog(); }
};

TEST_P(PortHeldElsewhere, MakesTheOpeningFailAndLeavesThePortClosed) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    linktest::SerialLink link;
    std::string deviceKey = "earlier key";
    PortHolder other(instrument.devicePath(), GetParam().lock);
    ASSERT_TRUE(other.held);

    EXPECT_FALSE(detectPidVid(link.port, deviceKey));
    EXPECT_FALSE(link.port.is_open());
    EXPECT_EQ(deviceKey, "earlier key");
    const Entry busy{LogLevel::Error, "detectPidVid : open: Device or resource busy\n"};
    EXPECT_EQ(takeLog(), std::vector<Entry>(5, busy));

    other.letGo();
    ASSERT_TRUE(detectPidVid(link.port, deviceKey));
    EXPECT_TRUE(queryDeviceMode(link.port, link.timer));
    EXPECT_EQ(takeLog(), (std::vector<Entry>{{LogLevel::Debug, "queryDeviceMode ask\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Holders, PortHeldElsewhere,
                         testing::Values(HolderCase{"WithoutLock", false}, HolderCase{"WithTheLock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hold is visible to others while the port is open (the lock, the tty's exclusive
// mode), is not handed down to programs the tool starts, and is given up on close: a pseudo-terminal would otherwise keep its exclusive
// mode and refuse the next opening by anyone but root.
TEST(ExclusivePort, IsHeldWhileOpenAndGivenUpOnClose) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    linktest::SerialLink link;
    std::string deviceKey;
    ASSERT_TRUE(detectPidVid(link.port, deviceKey));

    EXPECT_NE(fcntl(link.port.native_handle(), F_GETFD) & FD_CLOEXEC, 0);
    const int look = open(instrument.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(look, 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_NE(flock(look, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);

    closePort(link.port);
    EXPECT_FALSE(link.port.is_open());
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(look, LOCK_EX | LOCK_NB), 0);
    close(look);
    takeLog();
}

} // namespace
