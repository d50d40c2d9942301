// The firmware lookup's own logic with the downloads answered from a table: which key
// is looked up, where the file lands, what gives no file, and that a name leaving the
// temporary folder is never used.
#include "platform/Exception.h"
#include "platform/TemporaryFolder.h"
#include "tests/platform/TempDirectory.h"
#include "update/FirmwareLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers downloads from a table of address -> body; an address not in it fails as
// an HTTP error does. Every call is recorded.
struct TableDownloads {
    std::map<std::string, std::string> bodies;
    std::vector<std::pair<std::string, std::string>> calls;

    FirmwareLookup::Download download() {
        return [this](const std::string& address, const std::string& localPath) {
            calls.emplace_back(address, localPath);
            const auto body = bodies.find(address);
            if (body == bodies.end()) {
                throw Exception("URL is invalid");
            }
            std::ofstream(localPath, std::ios::binary | std::ios::trunc) << body->second;
        };
    }
};

class FirmwareLookupTest : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        previousTmpdir = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", systemTemp.path.c_str(), 1);
    }
    void TearDown() override {
        if (previousTmpdir) {
            setenv("TMPDIR", previousTmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    void serveManifest(const std::string& text) { server.bodies[FirmwareLookup::manifestAddress()] = text; }
    std::string manifestWithUrl(const std::string& jsonUrl) { return R"({"12M34": {"url": )" + jsonUrl + "}}"; }

    TempDirectory systemTemp;
    std::optional<std::string> previousTmpdir;
    TableDownloads server;
};

TEST_F(FirmwareLookupTest, ManifestAddressIsFixedAroundTheHost) {
    const std::string address = FirmwareLookup::manifestAddress();
    EXPECT_EQ(address.rfind("http://", 0), 0U);
    EXPECT_TRUE(address.ends_with("/Download/versionsFirmwares.txt"));
}

TEST_F(FirmwareLookupTest, IdWithoutKeyDownloadsNothing) {
    for (const double id : {99999.0, 0.0, 1000000.0}) {
        EXPECT_EQ(FirmwareLookup::lookUp(id, server.download()), "");
    }
    EXPECT_TRUE(server.calls.empty());
}

TEST_F(FirmwareLookupTest, ListedFirmwareLandsInTheTemporaryFolder) {
    serveManifest(R"({"11M11": {"url": "http://h/other.bin"}, "12M34": {"url": "http://h/files/fw-1.bin", "x": 1}})");
    server.bodies["http://h/files/fw-1.bin"] = "firmware bytes";
    const std::string folder = toolTemporaryFolder();
    const std::string path = FirmwareLookup::lookUp(123456, server.download());
    EXPECT_EQ(path, folder + "fw-1.bin");
    EXPECT_EQ(readAll(path), "firmware bytes");
    ASSERT_EQ(server.calls.size(), 2U);
    EXPECT_EQ(server.calls[0].second, folder + "versionsFirmwares.json");
    EXPECT_EQ(server.calls[1].first, "http://h/files/fw-1.bin");
    // The manifest's copy stays beside it.
    EXPECT_TRUE(std::filesystem::exists(folder + "versionsFirmwares.json"));
}

TEST_F(FirmwareLookupTest, FirstOfTwoEqualKeysCounts) {
    serveManifest(R"({"12M34": {"url": "http://h/first.bin"}, "12M34": {"url": "http://h/second.bin"}})");
    server.bodies["http://h/first.bin"] = "1";
    server.bodies["http://h/second.bin"] = "2";
    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), toolTemporaryFolder() + "first.bin");
}

struct NameCase {
    const char* jsonUrl;
    const char* address; // what is downloaded
    const char* name;    // the local name; empty: nothing downloaded, no file
};

class FirmwareLookupNameTest : public FirmwareLookupTest, public testing::WithParamInterface<NameCase> {};

TEST_P(FirmwareLookupNameTest, LocalNameIsTheAddressLastPart) {
    const NameCase& c = GetParam();
    serveManifest(manifestWithUrl(c.jsonUrl));
    server.bodies[c.address] = "firmware";
    const std::string folder = toolTemporaryFolder();
    const std::string path = FirmwareLookup::lookUp(123456, server.download());
    if (std::string(c.name).empty()) {
        EXPECT_EQ(path, "");
        EXPECT_EQ(server.calls.size(), 1U) << "only the manifest";
    } else {
        EXPECT_EQ(path, folder + c.name);
        ASSERT_EQ(server.calls.size(), 2U);
        EXPECT_EQ(server.calls[1].first, c.address);
    }
    // Nothing was written beside the tool's folder.
    std::vector<std::string> outside;
    for (const auto& entry : std::filesystem::directory_iterator(systemTemp.path)) {
        if (entry.path().string() + "/" != folder) {
            outside.push_back(entry.path().string());
        }
    }
    EXPECT_TRUE(outside.empty()) << outside.front();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FirmwareLookupNameTest,
    testing::Values(NameCase{R"("http://h/a\\b\\fw.bin")", R"(http://h/a\b\fw.bin)", "fw.bin"},
                    NameCase{R"("http://h\\a\\b/fw.bin")", R"(http://h\a\b/fw.bin)", "fw.bin"},
                    NameCase{R"("fw.bin")", "fw.bin", "fw.bin"},
                    NameCase{R"("http://h/q\"uote.bin")", R"(http://h/q\"uote.bin)", R"(q\"uote.bin)"},
                    NameCase{R"("http://h/dir/")", "http://h/dir/", ""},
                    NameCase{R"("http://h/dir\\")", R"(http://h/dir\)", ""},
                    NameCase{R"("http://h/..")", "http://h/..", ""}, NameCase{R"("http://h/.")", "http://h/.", ""},
                    NameCase{R"("..")", "..", ""}, NameCase{R"("")", "", ""}));

TEST_F(FirmwareLookupTest, NameWithNulIsRefused) {
    serveManifest(manifestWithUrl(R"("http://h/fw\u0000.bin")"));
    server.bodies[std::string("http://h/fw\0.bin", 16)] = "firmware";
    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "");
    EXPECT_EQ(server.calls.size(), 1U);
}

TEST_F(FirmwareLookupTest, ManifestsThatGiveNoFile) {
    const char* manifests[] = {
        R"({"11M11": {"url": "http://h/fw.bin"}})",   // the key is not listed
        R"({"12m34": {"url": "http://h/fw.bin"}})",   // names match exactly
        R"({"12M34": "http://h/fw.bin"})",            // the entry is no object
        R"({"12M34": {"URL": "http://h/fw.bin"}})",   // no "url"
        R"([{"12M34": {"url": "http://h/fw.bin"}}])", // the top level is no object
        "not json",
        "",
    };
    for (const char* manifest : manifests) {
        server.calls.clear();
        serveManifest(manifest);
        server.bodies["http://h/fw.bin"] = "firmware";
        EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "") << manifest;
        EXPECT_EQ(server.calls.size(), 1U) << manifest;
    }
}

TEST_F(FirmwareLookupTest, FailedFirmwareDownloadGivesNoFileAndTheOldOneIsGone) {
    serveManifest(manifestWithUrl(R"("http://h/missing.bin")"));
    const std::string old = toolTemporaryFolder() + "missing.bin";
    std::ofstream(old) << "from an earlier lookup";
    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "");
    EXPECT_FALSE(std::filesystem::exists(old));
}

TEST_F(FirmwareLookupTest, DownloadThatLeavesNoFileGivesNoFile) {
    serveManifest(manifestWithUrl(R"("http://h/fw.bin")"));
    const FirmwareLookup::Download manifestOnly = [this](const std::string& address, const std::string& localPath) {
        if (address == FirmwareLookup::manifestAddress()) {
            server.download()(address, localPath);
        }
    };
    EXPECT_EQ(FirmwareLookup::lookUp(123456, manifestOnly), "");
}

TEST_F(FirmwareLookupTest, ManifestDownloadFailureRaisesItsText) {
    const std::string earlier = toolTemporaryFolder() + "fw.bin";
    std::ofstream(earlier) << "kept";
    try {
        FirmwareLookup::lookUp(123456, server.download());
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "URL is invalid");
    }
    EXPECT_EQ(server.calls.size(), 1U);
    EXPECT_EQ(readAll(earlier), "kept");
}

} // namespace
