// Downloads from a host whose name the name service takes far longer to resolve than
// any limit allows: this program brings its own name service (SlowNameResolver.cpp),
// and each kind of download of the update checks, the manifests, the firmware file and
// the setup program, gives up within the connect limit plus a second and leaves no
// file.
#include "platform/Exception.h"
#include "platform/downloads/UrlDownload.h"
#include "platform/system/TerminationSignals.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/http/SlowNameResolver.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/FirmwareLookup.h"
#include "update/OwnUpdateCheck.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testhttp::slowHostName;

enum class Check { Own, Firmware };

struct SlowNameCase {
    std::string name;
    Check check;
    bool manifest; // the download host is the slow name, else the file its manifest lists
};

void PrintTo(const SlowNameCase& c, std::ostream* out) { *out << c.name; }

class SlowNameTest : public testing::TestWithParam<SlowNameCase> {
protected:
    updatetest::PrivateUpdateSettings settings;
    testhttp::LoopbackHttpServer server;
    updatetest::DesktopRecorder recorder;
};

TEST_P(SlowNameTest, IsGivenUpWithinTheConnectLimit) {
    const SlowNameCase& c = GetParam();
    const std::string slowAddress = std::string("http://") + slowHostName;
    if (c.manifest) {
        settings.setDownloadHost(slowHostName);
    } else {
        // This program carries no version resource, so 9.0.0 is newer.
        settings.setDownloadHost(server.host());
        server.serve("/Download/versions.txt",
                     R"({"devaravediv": {"url": ")" + slowAddress +
                         R"(/Setup.exe", "version": {"maj": 9, "min": 0, "release": 0}}})");
        server.serve("/Download/versionsFirmwares.txt",
                     R"({"12M34": {"url": ")" + slowAddress + R"(/fw.bin"}})");
        recorder.answers = {true};
    }

    std::optional<std::string> raised;
    std::string path = "not returned";
    const auto start = std::chrono::steady_clock::now();
    try {
        if (c.check == Check::Own) {
            checkUpdate(recorder.desktop());
        } else {
            path = FirmwareLookup::lookUp(123456);
        }
    } catch (const Exception& e) {
        raised = e.Message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, downloadConnectLimit + std::chrono::seconds(1));

    // Only the firmware file's failure is kept inside its lookup.
    if (c.check == Check::Firmware && !c.manifest) {
        EXPECT_FALSE(raised.has_value()) << *raised;
        EXPECT_EQ(path, "");
    } else {
        ASSERT_TRUE(raised.has_value());
        EXPECT_EQ(raised->rfind("Other error: ", 0), 0U) << *raised;
        EXPECT_NE(raised->find(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)), std::string::npos) << *raised;
    }
    EXPECT_EQ(recorder.questions.size(), c.check == Check::Own && !c.manifest ? 1U : 0U);
    EXPECT_TRUE(recorder.opened.empty());
    std::vector<std::string> left;
    if (!c.manifest) {
        left.push_back(c.check == Check::Own ? "versions.json" : "versionsFirmwares.json");
    }
    EXPECT_EQ(settings.toolFolderFileNames(), left);
}

INSTANTIATE_TEST_SUITE_P(Downloads, SlowNameTest,
                         testing::Values(SlowNameCase{"VersionsManifest", Check::Own, true},
                                         SlowNameCase{"FirmwaresManifest", Check::Firmware, true},
                                         SlowNameCase{"FirmwareFile", Check::Firmware, false},
                                         SlowNameCase{"SetupProgram", Check::Own, false}),
                         [](const auto& info) { return info.param.name; });

// A request to end the tool while the name is still being looked up stops the download
// within a second, long before the connect limit.
TEST(SlowNameEndingTest, RequestStopsTheLookupWithinASecond) {
    updatetest::PrivateUpdateSettings settings;
    settings.setDownloadHost(slowHostName);
    updatetest::DesktopRecorder recorder;
    std::chrono::steady_clock::time_point requested;
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        requested = std::chrono::steady_clock::now();
        requestEnding();
    });
    std::optional<std::string> raised;
    try {
        checkUpdate(recorder.desktop());
    } catch (const Exception& e) {
        raised = e.Message();
    }
    const auto ended = std::chrono::steady_clock::now();
    requester.join();
    forgetEndingRequest();
    EXPECT_EQ(raised, std::optional<std::string>("Download stopped: the tool is ending"));
    EXPECT_LT(ended - requested, std::chrono::milliseconds(1500));
    EXPECT_TRUE(settings.toolFolderFileNames().empty());
}

} // namespace
