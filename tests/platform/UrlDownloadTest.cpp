// Downloads against a loopback server: what arrives, what is refused, the three texts,
// how addresses are read, how soon a server that is silent, slow or endless is given
// up, and that a failure never leaves a file at the target.
#include "platform/downloads/UrlDownload.h"
#include "platform/Exception.h"
#include "platform/downloads/AddressToFetch.h"
#include "platform/system/TerminationSignals.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/http/RefusingPort.h"
#include "tests/platform/TempDirectory.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using testhttp::LoopbackHttpServer;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Limits that the cases below do not reach unless they mean to.
constexpr DownloadLimits roomyLimits{.maxBytes = 16 * 1024 * 1024};

// The raised text, or nothing when the download succeeded.
std::optional<std::string> download(const std::string& address, const fs::path& target,
                                    const DownloadLimits& limits = roomyLimits) {
    try {
        downloadToFile(address, target.string(), limits);
        return std::nullopt;
    } catch (const Exception& e) {
        return e.Message();
    }
}

bool isOtherError(const std::string& text) {
    return text.rfind("Other error: ", 0) == 0 && text.size() > 44 &&
           text.substr(text.size() - 31) == "\nAre you connected to internet?";
}

// Only the target itself may remain in the folder: no part file is ever left behind.
std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class UrlDownloadTest : public ::testing::Test {
protected:
    TempDirectory dir;
    fs::path target = dir.path / "versions.json";
};

TEST_F(UrlDownloadTest, ServedFileArrivesWholeAndReplacesTheOldOne) {
    LoopbackHttpServer server;
    std::string body(300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7);
    }
    server.serve("/Download/versions.txt", body);
    dir.write("versions.json", "old copy");
    EXPECT_EQ(download(server.address("/Download/versions.txt"), target), std::nullopt);
    EXPECT_EQ(readAll(target), body);
    EXPECT_EQ(folderNames(dir.path), std::vector<std::string>{"versions.json"});
}

TEST_F(UrlDownloadTest, RedirectWithinHttpIsFollowed) {
    LoopbackHttpServer server;
    server.serve("/real", "{}");
    server.redirect("/moved", server.address("/real"));
    EXPECT_EQ(download(server.address("/moved"), target), std::nullopt);
    EXPECT_EQ(readAll(target), "{}");
}

// Each failure: its text, and no file at the target even where an old one stood.
struct FailureCase {
    std::string name;
    LoopbackHttpServer::Mode mode;
    std::string path;      // asked of the server; empty: the address below as it is
    std::string address;   // with %FILE% standing for a local file's path
    bool invalidAddress;   // "URL is invalid", else "Other error: ..."
};

class UrlDownloadFailureTest : public UrlDownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UrlDownloadFailureTest, RaisesItsTextAndLeavesNoFile) {
    const FailureCase& c = GetParam();
    const std::string secret = dir.write("secret.txt", "not to be copied");
    LoopbackHttpServer server(c.mode);
    server.redirect("/to-file", "file://" + secret);
    server.redirect("/loop", server.address("/loop"));
    std::string address = c.path.empty() ? c.address : server.address(c.path);
    if (const auto at = address.find("%FILE%"); at != std::string::npos) {
        address.replace(at, 6, secret);
    }
    dir.write("versions.json", "old copy");

    const auto failure = download(address, target);
    ASSERT_TRUE(failure.has_value());
    if (c.invalidAddress) {
        EXPECT_EQ(*failure, "URL is invalid");
    } else {
        EXPECT_TRUE(isOtherError(*failure)) << *failure;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_EQ(folderNames(dir.path), std::vector<std::string>{"secret.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDownloadFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", LoopbackHttpServer::Mode::Serve, "/Download/missing.txt", {}, true},
        FailureCase{"RedirectToFile", LoopbackHttpServer::Mode::Serve, "/to-file", {}, true},
        FailureCase{"EndlessRedirects", LoopbackHttpServer::Mode::Serve, "/loop", {}, true},
        FailureCase{"FileAddress", LoopbackHttpServer::Mode::Serve, {}, "file://%FILE%", true},
        FailureCase{"OtherScheme", LoopbackHttpServer::Mode::Serve, {}, "ftp://127.0.0.1/x", true},
        FailureCase{"NotAnAddress", LoopbackHttpServer::Mode::Serve, {}, "http://[::1", true},
        // Only the path is read as a browser reads it.
        FailureCase{"BackslashInTheHost", LoopbackHttpServer::Mode::Serve, {}, "http://127.0.0.1\\x/a", true},
        FailureCase{"SpaceInTheHost", LoopbackHttpServer::Mode::Serve, {}, "http://127.0.0 .1/a", true},
        FailureCase{"SpaceInAnotherScheme", LoopbackHttpServer::Mode::Serve, {}, "ftp://127.0.0.1/a b", true},
        FailureCase{"SpaceWithoutScheme", LoopbackHttpServer::Mode::Serve, {}, "fw v2.bin", true},
        FailureCase{
            "ClosedAtOnce", LoopbackHttpServer::Mode::CloseAtOnce, "/Download/versions.txt", {}, false}),
    [](const auto& info) { return info.param.name; });

// A server that never stops, or stops far too late, is given up within a bound that
// holds on a loaded machine: the silent server after its 5 s, the others after the
// 2 s or the first second their limits give. A limit that is not kept would let each
// run for the server's whole two minutes, or fill the folder.
constexpr std::chrono::seconds giveUpBound{15};

struct GiveUpCase {
    std::string name;
    LoopbackHttpServer::Mode mode;
    LoopbackHttpServer::Delivery delivery;
    std::size_t bodySize;
    DownloadLimits limits;
    CURLcode reason; // whose libcurl text the failure holds
};

class UrlDownloadGiveUpTest : public UrlDownloadTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(UrlDownloadGiveUpTest, FailsWithinTheBoundAndLeavesNoFile) {
    const GiveUpCase& c = GetParam();
    LoopbackHttpServer server(c.mode);
    server.serve("/file", std::string(c.bodySize, 'x'), c.delivery);
    dir.write("versions.json", "old copy");

    const auto start = std::chrono::steady_clock::now();
    const auto failure = download(server.address("/file"), target, c.limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(isOtherError(*failure)) << *failure;
    EXPECT_NE(failure->find(curl_easy_strerror(c.reason)), std::string::npos) << *failure;
    EXPECT_LT(elapsed, giveUpBound);
    EXPECT_TRUE(folderNames(dir.path).empty());
}

constexpr std::size_t megabyte = 1024 * 1024;
using Delivery = LoopbackHttpServer::Delivery;
using Mode = LoopbackHttpServer::Mode;

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDownloadGiveUpTest,
    ::testing::Values(
        GiveUpCase{"SilentServer", Mode::Silent, Delivery::Whole, 10, roomyLimits, CURLE_OPERATION_TIMEDOUT},
        GiveUpCase{"TrickleOutlastsTheWholeTime", Mode::Serve, Delivery::Trickle, 300,
                   DownloadLimits{.maxBytes = megabyte, .wholeTime = std::chrono::seconds(2)},
                   CURLE_OPERATION_TIMEDOUT},
        GiveUpCase{"TrickleBelowTheAverageSpeed", Mode::Serve, Delivery::Trickle, 300,
                   DownloadLimits{.maxBytes = megabyte,
                                  .minAverageSpeed = 100,
                                  .averageSpeedFrom = std::chrono::seconds(1)},
                   CURLE_OPERATION_TIMEDOUT},
        GiveUpCase{"EndlessStream", Mode::Serve, Delivery::Endless, 1000,
                   DownloadLimits{.maxBytes = megabyte}, CURLE_FILESIZE_EXCEEDED},
        GiveUpCase{"AnnouncedSizeOverTheLimit", Mode::Serve, Delivery::Whole, megabyte + 1,
                   DownloadLimits{.maxBytes = megabyte}, CURLE_FILESIZE_EXCEEDED},
        GiveUpCase{"UnannouncedSizeOverTheLimit", Mode::Serve, Delivery::WithoutLength, megabyte + 1,
                   DownloadLimits{.maxBytes = megabyte}, CURLE_FILESIZE_EXCEEDED}),
    [](const auto& info) { return info.param.name; });

// A request to end the tool stops a download within a second, whatever the server
// does, and a download asked for after the request never reaches the server. Either
// way it fails with its own text and leaves no file, not even the old copy.
struct EndingCase {
    std::string name;
    Mode mode;
    bool requestFirst; // the request comes before the download is asked for
};

class UrlDownloadEndingTest : public UrlDownloadTest, public ::testing::WithParamInterface<EndingCase> {
protected:
    ~UrlDownloadEndingTest() override { forgetEndingRequest(); }
};

TEST_P(UrlDownloadEndingTest, StopsWithinASecondAndLeavesNoFile) {
    const EndingCase& c = GetParam();
    LoopbackHttpServer server(c.mode);
    server.serve("/file", std::string(300, 'x'), Delivery::Trickle);
    dir.write("versions.json", "old copy");

    std::chrono::steady_clock::time_point requested = std::chrono::steady_clock::now();
    std::thread requester;
    if (c.requestFirst) {
        requestEnding();
    } else {
        // Once the server has the request (a silent server only accepts), and a little
        // later, so that the transfer is under way.
        requester = std::thread([&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (server.requests().empty() && c.mode == Mode::Serve &&
                   std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            requested = std::chrono::steady_clock::now();
            requestEnding();
        });
    }
    const auto failure = download(server.address("/file"), target, roomyLimits);
    const auto ended = std::chrono::steady_clock::now();
    if (requester.joinable()) {
        requester.join();
    }

    EXPECT_EQ(failure, std::optional<std::string>("Download stopped: the tool is ending"));
    EXPECT_LT(ended - requested, std::chrono::milliseconds(1500));
    EXPECT_TRUE(folderNames(dir.path).empty());
    if (c.requestFirst) {
        EXPECT_TRUE(server.requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlDownloadEndingTest,
                         ::testing::Values(EndingCase{"BeforeTheStart", Mode::Serve, true},
                                           EndingCase{"DuringATrickle", Mode::Serve, false},
                                           EndingCase{"WhileTheServerIsSilent", Mode::Silent, false}),
                         [](const auto& info) { return info.param.name; });

// What keeps to the limits arrives whole: exactly the largest size, with or without its
// length announced, and a download that beats the average speed.
struct WithinLimitsCase {
    std::string name;
    Delivery delivery;
    std::size_t bodySize;
    DownloadLimits limits;
};

class UrlDownloadWithinLimitsTest : public UrlDownloadTest,
                                    public ::testing::WithParamInterface<WithinLimitsCase> {};

TEST_P(UrlDownloadWithinLimitsTest, ArrivesWhole) {
    const WithinLimitsCase& c = GetParam();
    LoopbackHttpServer server;
    const std::string body(c.bodySize, 'y');
    server.serve("/file", body, c.delivery);
    EXPECT_EQ(download(server.address("/file"), target, c.limits), std::nullopt);
    EXPECT_EQ(readAll(target), body);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlDownloadWithinLimitsTest,
                         ::testing::Values(WithinLimitsCase{"AnnouncedAtTheLimit", Delivery::Whole, megabyte,
                                                            DownloadLimits{.maxBytes = megabyte}},
                                           WithinLimitsCase{"UnannouncedAtTheLimit", Delivery::WithoutLength,
                                                            megabyte, DownloadLimits{.maxBytes = megabyte}},
                                           WithinLimitsCase{
                                               "FastEnough", Delivery::Whole, megabyte,
                                               DownloadLimits{.maxBytes = megabyte,
                                                              .wholeTime = std::chrono::seconds(10),
                                                              .minAverageSpeed = 1024,
                                                              .averageSpeedFrom = std::chrono::seconds(1)}}),
                         [](const auto& info) { return info.param.name; });

// Addresses that browsers fetch although libcurl alone refuses them or sends them as
// they are: the server is asked for the path as a browser asks for it.
struct AddressCase {
    std::string name;
    std::string written; // after the server's "http://127.0.0.1:<port>"
    std::string asked;   // the path the server is asked for
};

class UrlDownloadAddressTest : public UrlDownloadTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(UrlDownloadAddressTest, IsFetchedAsABrowserFetchesIt) {
    const AddressCase& c = GetParam();
    LoopbackHttpServer server;
    server.serve(c.asked, "firmware");
    EXPECT_EQ(download(server.address(c.written), target), std::nullopt);
    EXPECT_EQ(readAll(target), "firmware");
    EXPECT_EQ(server.requests(), std::vector<std::string>{c.asked});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDownloadAddressTest,
    ::testing::Values(AddressCase{"SpaceInThePath", "/files/fw v2.bin", "/files/fw%20v2.bin"},
                      AddressCase{"BackslashesInThePath", "/files\\sub\\fw.bin", "/files/sub/fw.bin"},
                      AddressCase{"SpaceAndBackslash", "/a b\\c.bin", "/a%20b/c.bin"},
                      AddressCase{"DotSegmentsBetweenBackslashes", "/a\\..\\fw.bin", "/fw.bin"},
                      AddressCase{"EncodedSpaceStaysAsItIs", "/fw%20v2.bin", "/fw%20v2.bin"}),
    [](const auto& info) { return info.param.name; });

// Nothing else about an address changes.
struct AddressTextCase {
    std::string address;
    std::string fetched;
};

class AddressToFetchTest : public ::testing::TestWithParam<AddressTextCase> {};

TEST_P(AddressToFetchTest, ChangesOnlySpacesAndPathBackslashes) {
    EXPECT_EQ(addressToFetch(GetParam().address), GetParam().fetched);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressToFetchTest,
                         ::testing::Values(AddressTextCase{"http://user@h:8080/a/b.bin?x=1&y=2",
                                                           "http://user@h:8080/a/b.bin?x=1&y=2"},
                                           AddressTextCase{"https://h/a\\b.bin", "https://h/a/b.bin"},
                                           AddressTextCase{"http://h/a b?q r", "http://h/a%20b?q+r"},
                                           AddressTextCase{"http://h\\a/b.bin", "http://h\\a/b.bin"},
                                           AddressTextCase{"ftp://h/a\\b c", "ftp://h/a\\b c"},
                                           AddressTextCase{"file:///tmp/a b", "file:///tmp/a b"},
                                           AddressTextCase{"h/fw v2.bin", "h/fw v2.bin"}));

TEST_F(UrlDownloadTest, RefusedConnectionIsAnOtherError) {
    testhttp::RefusingPort port;
    const auto failure = download("http://" + port.host() + "/Download/versions.txt", target);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(isOtherError(*failure)) << *failure;
    EXPECT_NE(failure->find(curl_easy_strerror(CURLE_COULDNT_CONNECT)), std::string::npos) << *failure;
}

TEST_F(UrlDownloadTest, TargetInAMissingFolderFailsAndCreatesNothing) {
    LoopbackHttpServer server;
    server.serve("/a", "x");
    const auto failure = download(server.address("/a"), dir.path / "missing" / "a");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(isOtherError(*failure)) << *failure;
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// A link planted at the target's name is replaced, not written through.
TEST_F(UrlDownloadTest, LinkAtTheTargetIsNotFollowed) {
    LoopbackHttpServer server;
    server.serve("/a", "downloaded");
    const std::string victim = dir.write("victim.txt", "someone else's file");
    fs::create_symlink(victim, target);
    EXPECT_EQ(download(server.address("/a"), target), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readAll(target), "downloaded");
    EXPECT_EQ(readAll(victim), "someone else's file");
}

struct TextCase {
    std::string name;
    int code;
    std::string detail;
    std::string expected;
};

class DownloadFailureTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DownloadFailureTextTest, MapsResultToText) {
    EXPECT_EQ(downloadFailureText(GetParam().code, GetParam().detail), GetParam().expected);
}

const std::string couldNotConnect = curl_easy_strerror(CURLE_COULDNT_CONNECT);

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFailureTextTest,
    ::testing::Values(
        TextCase{"HttpError", CURLE_HTTP_RETURNED_ERROR, "The requested URL returned error: 404", "URL is invalid"},
        TextCase{"Malformed", CURLE_URL_MALFORMAT, "", "URL is invalid"},
        TextCase{"Scheme", CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"file\" not supported", "URL is invalid"},
        TextCase{"Redirects", CURLE_TOO_MANY_REDIRECTS, "", "URL is invalid"},
        TextCase{"Memory", CURLE_OUT_OF_MEMORY, "", "Buffer length invalid, or insufficient memory"},
        TextCase{"WithDetail", CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9",
                 "Other error: " + couldNotConnect +
                     " (Failed to connect to 127.0.0.1 port 9)\nAre you connected to internet?"},
        TextCase{"NoDetail", CURLE_COULDNT_CONNECT, "",
                 "Other error: " + couldNotConnect + "\nAre you connected to internet?"},
        TextCase{"Timeout", CURLE_OPERATION_TIMEDOUT, "",
                 "Other error: " + std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                     "\nAre you connected to internet?"}),
    [](const auto& info) { return info.param.name; });

} // namespace
