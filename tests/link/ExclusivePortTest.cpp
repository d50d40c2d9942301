// The instrument's port is held for this process alone: another program that has the
// port open, with or without its lock or the tty's exclusive mode, makes the opening
// fail with "Device or resource busy", the port stays closed and the other program's
// port is left as it set it; once that program has let go, detection opens the port
// again.
#include "link/Portcomboost.h"
#include "platform/serial/ExclusivePort.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using emulator::FakeDeviceTree;
using emulator::InstrumentEmulator;
using linktest::Entry;
using linktest::takeLog;

// How another program holds the port: always open, in canonical mode with echo and
// without CLOCAL (a terminal program's settings, unlike the instrument's raw line),
// and, as the row says, with its own lock and in the tty's exclusive mode.
struct HolderCase {
    const char* name;
    bool lock;
    bool exclusive;
    // Opens as a user other than root: a test run as root has the holder give up root
    // first, so that the tty's exclusive mode applies to it.
    bool unprivileged = false;
};

// An unprivileged user and group for the holder of a test run as root.
constexpr uid_t unprivilegedUser = 65534;
constexpr gid_t unprivilegedGroup = 65534;

// What the holder sees of its port: the line settings and the tty's exclusive mode.
struct HolderView {
    termios settings;
    int exclusive;
};

// Another program with the port open: a child process that opens and sets up the
// device as its row says, reports whether that worked, shows what it sees of the port
// when asked, and keeps the port until released. On release it gives up an exclusive
// mode of its own, as the last close of a real device does (a pseudo-terminal would
// keep it). The child makes only async-signal-safe calls, as a child of a threaded
// process must.
class PortHolder {
public:
    PortHolder(const std::string& path, const HolderCase& hold) {
        int ready[2];
        int commands[2];
        int views[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0 || pipe2(views, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        const char* device = path.c_str();
        child = fork();
        if (child == 0) {
            // Only the pipes stay: a descriptor inherited from the test (the port that the
            // test is taking, when the holder starts meanwhile) would count as the
            // holder's own.
            int kept[] = {ready[1], commands[0], views[1]};
            std::sort(std::begin(kept), std::end(kept));
            unsigned int first = STDERR_FILENO + 1;
            for (const int descriptor : kept) {
                if (unsigned(descriptor) > first) {
                    close_range(first, unsigned(descriptor) - 1, 0);
                }
                first = unsigned(descriptor) + 1;
            }
            close_range(first, ~0U, 0);
            if (hold.unprivileged && geteuid() == 0 &&
                (setgid(unprivilegedGroup) != 0 || setuid(unprivilegedUser) != 0)) {
                const int error = EPERM;
                (void)!write(ready[1], &error, sizeof error);
                _exit(1);
            }
            const int port = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
            const int openError = port < 0 ? errno : 0;
            termios settings{};
            bool opened = port >= 0 && tcgetattr(port, &settings) == 0;
            settings.c_lflag |= ICANON | ECHO;
            settings.c_cflag &= ~tcflag_t(CLOCAL);
            settings.c_cc[VMIN] = 0;
            opened = opened && tcsetattr(port, TCSANOW, &settings) == 0;
            opened = opened && (!hold.lock || flock(port, LOCK_EX | LOCK_NB) == 0);
            opened = opened && (!hold.exclusive || ioctl(port, TIOCEXCL) == 0);
            // 0 once the port is held as the row says, else why not (-1: a later step).
            const int answer = opened ? 0 : openError != 0 ? openError : -1;
            (void)!write(ready[1], &answer, sizeof answer);
            char command = 0;
            while (read(commands[0], &command, 1) == 1) { // ends when the parent closes its end
                HolderView view{};
                if (tcgetattr(port, &view.settings) != 0 || ioctl(port, TIOCGEXCL, &view.exclusive) != 0) {
                    view.exclusive = -1;
                }
                (void)!write(views[1], &view, sizeof view);
            }
            if (hold.exclusive) {
                ioctl(port, TIOCNXCL);
            }
            _exit(0);
        }
        close(ready[1]);
        close(commands[0]);
        close(views[1]);
        commandEnd = commands[1];
        viewEnd = views[0];
        if (child <= 0 || read(ready[0], &openError, sizeof openError) != sizeof openError) {
            openError = -1;
        }
        held = openError == 0;
        close(ready[0]);
    }
    ~PortHolder() { letGo(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    std::optional<HolderView> view() {
        const char command = 'v';
        HolderView seen{};
        if (commandEnd < 0 || write(commandEnd, &command, 1) != 1 ||
            read(viewEnd, &seen, sizeof seen) != sizeof seen || seen.exclusive < 0) {
            return std::nullopt;
        }
        return seen;
    }

    void letGo() {
        if (commandEnd >= 0) {
            close(commandEnd);
            commandEnd = -1;
        }
        if (child > 0) {
            waitpid(child, nullptr, 0);
            child = -1;
        }
        if (viewEnd >= 0) {
            close(viewEnd);
            viewEnd = -1;
        }
    }

    bool held = false;
    int openError = 0; // the errno of the holder's open; 0 when it opened the port

private:
    pid_t child = -1;
    int commandEnd = -1;
    int viewEnd = -1;
};

class PortHeldElsewhere : public testing::TestWithParam<HolderCase> {
protected:
    void SetUp() override { takeLog(); }
};

// Refused whoever runs the test: for anyone but root, opening a tty in exclusive mode
// fails with "Device or resource busy" itself.
TEST_P(PortHeldElsewhere, MakesTheOpeningFailAndLeavesThePortClosed) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    linktest::SerialLink link;
    std::string deviceKey = "earlier key";
    PortHolder other(instrument.devicePath(), GetParam());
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

// The refused opening has not touched the holder's port: its line settings and its
// exclusive mode are as it set them.
TEST_P(PortHeldElsewhere, KeepsTheHoldersSettings) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    linktest::SerialLink link;
    std::string deviceKey;
    PortHolder other(instrument.devicePath(), GetParam());
    ASSERT_TRUE(other.held);
    const std::optional<HolderView> before = other.view();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->settings.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    ASSERT_EQ(before->settings.c_cflag & CLOCAL, 0u);
    ASSERT_EQ(before->exclusive, GetParam().exclusive ? 1 : 0);

    EXPECT_FALSE(detectPidVid(link.port, deviceKey));
    const std::optional<HolderView> after = other.view();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->settings.c_iflag, before->settings.c_iflag);
    EXPECT_EQ(after->settings.c_oflag, before->settings.c_oflag);
    EXPECT_EQ(after->settings.c_cflag, before->settings.c_cflag);
    EXPECT_EQ(after->settings.c_lflag, before->settings.c_lflag);
    EXPECT_EQ(cfgetispeed(&after->settings), cfgetispeed(&before->settings));
    EXPECT_EQ(cfgetospeed(&after->settings), cfgetospeed(&before->settings));
    for (size_t index = 0; index < NCCS; ++index) {
        EXPECT_EQ(after->settings.c_cc[index], before->settings.c_cc[index]) << "c_cc[" << index << "]";
    }
    EXPECT_EQ(after->exclusive, before->exclusive);
    takeLog();
}

INSTANTIATE_TEST_SUITE_P(Holders, PortHeldElsewhere,
                         testing::Values(HolderCase{"WithoutLock", false, false},
                                         HolderCase{"WithTheLock", true, false},
                                         HolderCase{"InExclusiveMode", false, true},
                                         HolderCase{"WithTheLockInExclusiveMode", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program opens the port while it is being taken: once the tty's exclusive
// mode is set, before the look at other processes, or once the look has passed over
// it, before the raw line is set. Never do both programs end up with the port: either
// the mode refuses the program's open and the port is ours, or the look sees the
// program and the port is refused, left as the program set it and out of the mode we
// set. Only a program running as root is not refused by the mode (see the first row).
struct LateHolderCase {
    const char* name;
    PortTakingStep step;
    bool unprivileged;
};

class PortOpenedWhileTaken : public testing::TestWithParam<LateHolderCase> {
protected:
    void SetUp() override { takeLog(); }
    void TearDown() override { setPortTakingHook({}); }
};

TEST_P(PortOpenedWhileTaken, IsNeverSharedWithTheLateProgram) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    // The instrument's terminal is this test's own: let the unprivileged holder try it.
    ASSERT_EQ(chmod(instrument.devicePath().c_str(), 0666), 0);
    std::unique_ptr<PortHolder> other;
    setPortTakingHook([&](PortTakingStep step) {
        if (step == GetParam().step && !other) {
            other = std::make_unique<PortHolder>(instrument.devicePath(),
                                                 HolderCase{"late", false, false, GetParam().unprivileged});
        }
    });
    linktest::SerialLink link;
    std::string deviceKey;

    const bool taken = detectPidVid(link.port, deviceKey);
    setPortTakingHook({});
    ASSERT_TRUE(other);
    if (GetParam().unprivileged || geteuid() != 0) {
        EXPECT_FALSE(other->held);
        EXPECT_EQ(other->openError, EBUSY);
    }
    if (other->held) {
        EXPECT_FALSE(taken);
        EXPECT_FALSE(link.port.is_open());
        const std::optional<HolderView> seen = other->view();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->settings.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
        EXPECT_EQ(seen->settings.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(seen->exclusive, 0);
    } else {
        EXPECT_TRUE(taken);
        EXPECT_TRUE(queryDeviceMode(link.port, link.timer));
    }
    takeLog();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PortOpenedWhileTaken,
    testing::Values(LateHolderCase{"BeforeTheLook", PortTakingStep::exclusiveModeSet, false},
                    LateHolderCase{"BeforeTheLookUnprivileged", PortTakingStep::exclusiveModeSet, true},
                    LateHolderCase{"AfterTheLookUnprivileged", PortTakingStep::othersLookedAt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The hold is visible to others while the port is open (the lock, the tty's exclusive
// mode), is not handed down to programs the tool starts, and is given up on close: a
// pseudo-terminal would otherwise keep its exclusive mode and refuse the next opening
// by anyone but root. The look at the port is opened before the hold, since only root
// may open a tty in exclusive mode; for anyone else such an opening is refused.
TEST(ExclusivePort, IsHeldWhileOpenAndGivenUpOnClose) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    const int look = open(instrument.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(look, 0);
    linktest::SerialLink link;
    std::string deviceKey;
    ASSERT_TRUE(detectPidVid(link.port, deviceKey));

    EXPECT_NE(fcntl(link.port.native_handle(), F_GETFD) & FD_CLOEXEC, 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_NE(flock(look, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    if (geteuid() != 0) {
        EXPECT_LT(open(instrument.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), 0);
        EXPECT_EQ(errno, EBUSY);
    }

    closePort(link.port);
    EXPECT_FALSE(link.port.is_open());
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(look, LOCK_EX | LOCK_NB), 0);
    close(look);
    takeLog();
}

} // namespace
