// Which of another process's descriptors the look for the port's users follows to its
// file: only those whose link text may name the port, decided from the text alone, so
// that a file on a slow or stuck file system is never touched.
#include "platform/serial/PortUsers.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
