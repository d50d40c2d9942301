// Downloads against a loopback server: what arrives, what is refused, the three texts,
// and that a failure never leaves a file at the target.
#include "platform/Exception.h"
#include "platform/downloads/UrlDownload.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/http/RefusingPort.h"
#include "tests/platform/TempDirectory.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using testhttp::LoopbackHttpServer;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The raised text, or nothing when the download succeeded.
std::optional<std::string> download(const std::string& address, const fs::path& target) {
    try {
        downloadToFile(address, target.string());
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
        FailureCase{"ClosedAtOnce", LoopbackHttpServer::Mode::CloseAtOnce, "/Download/versions.txt", {}, false},
        FailureCase{"SilentServer", LoopbackHttpServer::Mode::Silent, "/Download/versions.txt", {}, false}),
    [](const auto& info) { return info.param.name; });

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
