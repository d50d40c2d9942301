// The firmware lookup: its own logic with the downloads answered from a table (which
// key is looked up, where the file lands, what gives no file, that a name leaving the
// temporary folder or taking the place of the update checks' own files is never used,
// and how deep a manifest may nest), then the real downloads against a loopback server.
#include "platform/Exception.h"
#include "platform/downloads/TemporaryFolder.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/http/RefusingPort.h"
#include "tests/update/NestedJson.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/FirmwareLookup.h"
#include "update/ManifestJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Reads the file as raw bytes. A path that cannot be opened gives an empty string, because the two
// iterators start out equal.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers downloads from a table of address -> body; an address not in it fails as
// an HTTP error does. Every call is recorded.
struct TableDownloads {
    // Keyed by the exact address text, so any other spelling of an address, such as slashes for
    // backslashes, misses and fails.
    std::map<std::string, std::string> bodies;
    // Each (address, local path) pair in call order. It is recorded before the table is checked,
    // so failed downloads are counted too.
    std::vector<std::pair<std::string, std::string>> calls;

    // The returned function captures this, so the TableDownloads must outlive every call to it.
    // The limits argument is ignored.
    FirmwareLookup::Download download() {
        return [this](const std::string& address, const std::string& localPath, const DownloadLimits&) {
            calls.emplace_back(address, localPath);
            const auto body = bodies.find(address);
            if (body == bodies.end()) {
                // Same text that ManifestDownloadFailureRaisesItsText expects, so a missing body
                // stands in for a failed HTTP download.
                throw Exception("URL is invalid");
            }
            // Truncating replaces any earlier file of that name. The temporary stream closes at
            // the end of the statement, so the file is complete before lookUp goes on.
            std::ofstream(localPath, std::ios::binary | std::ios::trunc) << body->second;
        };
    }
};

// Each test gets fresh update settings and an empty table; settings.dir.path is also scanned by
// the name test.
class FirmwareLookupTest : public testing::Test {
protected:
    // lookUp fetches this address first, so in the table downloads calls[0] is always the
    // manifest.
    void serveManifest(const std::string& text) { server.bodies[FirmwareLookup::manifestAddress()] = text; }
    // Takes an already quoted JSON value: "\"fw.bin\"" gives {"12M34": {"url": "fw.bin"}}, and
    // 12M34 is the key for id 123456.
    std::string manifestWithUrl(const std::string& jsonUrl) { return R"({"12M34": {"url": )" + jsonUrl + "}}"; }

    updatetest::PrivateUpdateSettings settings;
    TableDownloads server;
};

// Only the scheme and the fixed path are checked, since the host comes from the settings.
TEST_F(FirmwareLookupTest, ManifestAddressIsFixedAroundTheHost) {
    const std::string address = FirmwareLookup::manifestAddress();
    // rfind with start 0 returns 0 only for a prefix, so this is a starts-with test.
    EXPECT_EQ(address.rfind("http://", 0), 0U);
    EXPECT_TRUE(address.ends_with("/Download/versionsFirmwares.txt"));
}

TEST_F(FirmwareLookupTest, IdWithoutKeyDownloadsNothing) {
    // These ids have no key, so lookUp returns empty before it even fetches the manifest.
    for (const double id : {99999.0, 0.0, 1000000.0}) {
        EXPECT_EQ(FirmwareLookup::lookUp(id, server.download()), "");
    }
    EXPECT_TRUE(server.calls.empty());
}

TEST_F(FirmwareLookupTest, ListedFirmwareLandsInTheTemporaryFolder) {
    serveManifest(R"({"11M11": {"url": "http://h/other.bin"}, "12M34": {"url": "http://h/files/fw-1.bin", "x": 1}})");
    server.bodies["http://h/files/fw-1.bin"] = "firmware bytes";
    // The folder ends with a separator, which is why a bare file name can be appended to it.
    const std::string folder = toolTemporaryFolder();
    const std::string path = FirmwareLookup::lookUp(123456, server.download());
    EXPECT_EQ(path, folder + "fw-1.bin");
    EXPECT_EQ(readAll(path), "firmware bytes");
    // Exactly two downloads, manifest then firmware. The 11M11 entry's address is never fetched.
    ASSERT_EQ(server.calls.size(), 2U);
    // The remote manifest is a .txt file, but its local copy is saved under a .json name.
    EXPECT_EQ(server.calls[0].second, folder + "versionsFirmwares.json");
    EXPECT_EQ(server.calls[1].first, "http://h/files/fw-1.bin");
    // The manifest's copy stays beside it.
    EXPECT_TRUE(std::filesystem::exists(folder + "versionsFirmwares.json"));
}

// The duplicate key resolves to its first occurrence, as ManifestJson keeps the first of two equal
// names.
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

// Same fixture, with one address case per run.
class FirmwareLookupNameTest : public FirmwareLookupTest, public testing::WithParamInterface<NameCase> {};

TEST_P(FirmwareLookupNameTest, LocalNameIsTheAddressLastPart) {
    const NameCase& c = GetParam();
    serveManifest(manifestWithUrl(c.jsonUrl));
    // The body is always served, so an empty result comes from refusing the name, not from a
    // failed download.
    server.bodies[c.address] = "firmware";
    const std::string folder = toolTemporaryFolder();
    const std::string path = FirmwareLookup::lookUp(123456, server.download());
    // An empty expected name means the address is refused after the manifest and nothing else is
    // fetched.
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
    // Only top-level entries of the private settings folder are checked. Any entry other than the
    // tool's folder and the one other fixed name means a file escaped through its name.
    for (const auto& entry : std::filesystem::directory_iterator(settings.dir.path)) {
        // The folder string carries a trailing separator, so the entry path needs one added before
        // comparing.
        if (entry.path().string() + "/" != folder && entry.path().filename() != "VEXA Razurar") {
            outside.push_back(entry.path().string());
        }
    }
    // The message is streamed only when the check fails, so front() is reached only when outside
    // has an entry.
    EXPECT_TRUE(outside.empty()) << outside.front();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FirmwareLookupNameTest,
    testing::Values(NameCase{R"("http://h/a\\b\\fw.bin")", R"(http://h/a\b\fw.bin)", "fw.bin"},
                    NameCase{R"("http://h\\a\\b/fw.bin")", R"(http://h\a\b/fw.bin)", "fw.bin"},
                    NameCase{R"("fw.bin")", "fw.bin", "fw.bin"},
                    // The backslash put before a quote is a separator too.
                    NameCase{R"("http://h/q\"uote.bin")", R"(http://h/q\"uote.bin)", R"("uote.bin)"},
                    NameCase{R"("http://h/dir/")", "http://h/dir/", ""},
                    NameCase{R"("http://h/dir\\")", R"(http://h/dir\)", ""},
                    NameCase{R"("http://h/..")", "http://h/..", ""}, NameCase{R"("http://h/.")", "http://h/.", ""},
                    NameCase{R"("..")", "..", ""}, NameCase{R"("")", "", ""}));

TEST_F(FirmwareLookupTest, NameWithNulIsRefused) {
    serveManifest(manifestWithUrl(R"("http://h/fw\u0000.bin")"));
    // The explicit length of 16 keeps the NUL and the ".bin" after it in the table key.
    server.bodies[std::string("http://h/fw\0.bin", 16)] = "firmware";
    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "");
    EXPECT_EQ(server.calls.size(), 1U);
}

// A control character in the name would reach the log as a line of its own, or worse.
class FirmwareLookupControlCharacterTest : public FirmwareLookupTest,
                                           public testing::WithParamInterface<const char*> {};

// The parameter is pasted raw into the JSON string, so it is either a JSON escape or raw manifest
// bytes.
TEST_P(FirmwareLookupControlCharacterTest, NameIsRefused) {
    serveManifest(manifestWithUrl(std::string(R"("http://h/fw)") + GetParam() + R"(.bin")"));
    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "");
    EXPECT_EQ(server.calls.size(), 1U) << "only the manifest";
}

// C0 controls, DEL, C1 controls and terminal escape sequences, each written as a JSON escape.
INSTANTIATE_TEST_SUITE_P(JsonEscapes, FirmwareLookupControlCharacterTest,
                         testing::Values(R"(\n)", R"(\r)", R"(\t)", R"(\u0001)", R"(\u001b)", R"(\u001f)",
                                         R"(\u007f)", R"(\n\u001b[2J)", R"(\u0080)", R"(\u0085)", R"(\u009b)",
                                         R"(\u009b2J)", R"(\u009f)"));

// The C1 controls in the manifest's own bytes: as UTF-8, and as the five bytes that the
// Windows code page leaves undefined, which read as the controls of the same number.
INSTANTIATE_TEST_SUITE_P(ManifestBytes, FirmwareLookupControlCharacterTest,
                         testing::Values("\xC2\x85", "\xC2\x9B", "\x81", "\x8D", "\x8F", "\x90", "\x9D"));

// The update checks' own files share the folder: a firmware address named after one of
// them gives no file and leaves them as they were, the setup program checked before
// included.
class FirmwareLookupOwnFileNameTest : public FirmwareLookupTest,
                                      public testing::WithParamInterface<const char*> {};

// Both files are written before the lookup and compared byte for byte after it, so any overwrite
// shows.
TEST_P(FirmwareLookupOwnFileNameTest, NameIsRefused) {
    const std::string folder = toolTemporaryFolder();
    const std::string checkedSetup = "MZ checked setup program";
    const std::string versions = R"({"devaravediv": {}})";
    std::ofstream(folder + "SetupDEVARavediv.exe", std::ios::binary) << checkedSetup;
    std::ofstream(folder + "versions.json", std::ios::binary) << versions;
    // The address ends in the parameter, so its last part is exactly one of the protected names.
    const std::string manifest = manifestWithUrl(std::string(R"("http://h/)") + GetParam() + "\"");
    serveManifest(manifest);
    // The body is served so that only the name check can stop the download.
    server.bodies[std::string("http://h/") + GetParam()] = "unchecked bytes";

    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "");
    EXPECT_EQ(server.calls.size(), 1U) << "only the manifest";
    EXPECT_EQ(readAll(folder + "SetupDEVARavediv.exe"), checkedSetup);
    EXPECT_EQ(readAll(folder + "versions.json"), versions);
    // Even when the firmware name is the manifest copy's own name, the copy still holds exactly
    // the served text.
    EXPECT_EQ(readAll(folder + "versionsFirmwares.json"), manifest);
}

INSTANTIATE_TEST_SUITE_P(OwnFiles, FirmwareLookupOwnFileNameTest,
                         testing::Values("SetupDEVARavediv.exe", "versions.json", "versionsFirmwares.json"));

// Every case fetches the manifest and stops there. Malformed JSON and an empty body give an empty
// path, not an exception.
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
        // Cleared each round so the count is per manifest. Files left in the temporary folder
        // carry over between rounds.
        server.calls.clear();
        serveManifest(manifest);
        // The firmware is servable, so only the manifest's shape can cause the empty result.
        server.bodies["http://h/fw.bin"] = "firmware";
        EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "") << manifest;
        EXPECT_EQ(server.calls.size(), 1U) << manifest;
    }
}

// found is whether the firmware is fetched, which makes two downloads instead of one.
struct NestingCase {
    std::string name;
    std::string manifest;
    bool found;
};

// Makes gtest print the case name instead of a manifest that can run to a hundred thousand
// characters.
void PrintTo(const NestingCase& c, std::ostream* out) { *out << c.name; }

class FirmwareLookupNestingTest : public FirmwareLookupTest,
                                  public testing::WithParamInterface<NestingCase> {};

// A manifest that nests deeper than the limit anywhere has no entry at all.
TEST_P(FirmwareLookupNestingTest, DeeperThanTheLimitGivesNoFile) {
    serveManifest(GetParam().manifest);
    server.bodies["http://h/fw.bin"] = "firmware";
    const std::string path = FirmwareLookup::lookUp(123456, server.download());
    // The expected path and download count both follow from found.
    EXPECT_EQ(path, GetParam().found ? toolTemporaryFolder() + "fw.bin" : "");
    EXPECT_EQ(server.calls.size(), GetParam().found ? 2U : 1U);
}

// The entry sits two deep, so its members may nest to the limit less two.
INSTANTIATE_TEST_SUITE_P(
    Depths, FirmwareLookupNestingTest,
    testing::Values(
        NestingCase{"HundredThousandArraysAsTheUrl",
                    R"({"12M34": {"url": )" + updatetest::nestedArrays(100000) + "}}", false},
        NestingCase{"AtTheLimitBesideTheUrl",
                    R"({"12M34": {"notes": )" + updatetest::nestedArrays(manifest::maximumNesting - 2) +
                        R"(, "url": "http://h/fw.bin"}})",
                    true},
        NestingCase{"PastTheLimitBesideTheUrl",
                    R"({"12M34": {"notes": )" + updatetest::nestedArrays(manifest::maximumNesting - 1) +
                        R"(, "url": "http://h/fw.bin"}})",
                    false},
        NestingCase{"PastTheLimitInAnotherEntry",
                    R"({"11M11": {"url": )" + updatetest::nestedArrays(manifest::maximumNesting - 1) +
                        R"(}, "12M34": {"url": "http://h/fw.bin"}})",
                    false}),
    [](const auto& info) { return info.param.name; });

// address is the UTF-8 text the download must receive, and localName is the file it must produce.
struct EncodingCase {
    std::string name;
    std::string manifest;
    std::string address; // what is downloaded
    std::string localName;
};

// Prints only the name, because the manifests hold raw non-UTF-8 bytes.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class FirmwareLookupEncodingTest : public FirmwareLookupTest,
                                   public testing::WithParamInterface<EncodingCase> {};

// A manifest in the Windows code page is read as one in UTF-8, and the address and the
// file's name come out in UTF-8 either way.
TEST_P(FirmwareLookupEncodingTest, Windows1252AndUtf8ReadAlike) {
    const EncodingCase& c = GetParam();
    serveManifest(c.manifest);
    server.bodies[c.address] = "firmware";
    // The same key and folder as the other tests. Only the text encoding of the manifest differs
    // between cases.
    const std::string path = FirmwareLookup::lookUp(123456, server.download());
    EXPECT_EQ(path, toolTemporaryFolder() + c.localName);
    ASSERT_EQ(server.calls.size(), 2U);
    // The download gets the UTF-8 address even when the manifest held Windows-1252 bytes.
    EXPECT_EQ(server.calls[1].first, c.address);
    EXPECT_EQ(readAll(toolTemporaryFolder() + c.localName), "firmware");
}

// The UTF-8 bytes that the 0xE9 and 0x80 of the Windows1252InTheUrl case must turn into, used for
// both the address and the local name.
const char* const cafeEuroUtf8 = "caf\xC3\xA9-\xE2\x82\xAC.bin";

INSTANTIATE_TEST_SUITE_P(
    Texts, FirmwareLookupEncodingTest,
    testing::Values(
        EncodingCase{"Windows1252InTheUrl", "{\"12M34\": {\"url\": \"http://h/caf\xE9-\x80.bin\"}}",
                     std::string("http://h/") + cafeEuroUtf8, cafeEuroUtf8},
        EncodingCase{"Utf8InTheUrl", std::string("{\"12M34\": {\"url\": \"http://h/") + cafeEuroUtf8 + "\"}}",
                     std::string("http://h/") + cafeEuroUtf8, cafeEuroUtf8},
        EncodingCase{"Windows1252BesideTheUrl",
                     "{\"12M34\": {\"notes\": \"d\xE9j\xE0 vu\", \"url\": \"http://h/fw.bin\"}}",
                     "http://h/fw.bin", "fw.bin"},
        EncodingCase{"Utf8BesideTheUrl",
                     "{\"12M34\": {\"notes\": \"d\xC3\xA9j\xC3\xA0 vu\", \"url\": \"http://h/fw.bin\"}}",
                     "http://h/fw.bin", "fw.bin"}),
    [](const auto& info) { return info.param.name; });

// The stale file from an earlier lookup is removed even though the new download fails.
TEST_F(FirmwareLookupTest, FailedFirmwareDownloadGivesNoFileAndTheOldOneIsGone) {
    serveManifest(manifestWithUrl(R"("http://h/missing.bin")"));
    const std::string old = toolTemporaryFolder() + "missing.bin";
    // This name is not in the table, so the firmware download throws.
    std::ofstream(old) << "from an earlier lookup";
    EXPECT_EQ(FirmwareLookup::lookUp(123456, server.download()), "");
    EXPECT_FALSE(std::filesystem::exists(old));
}

// The firmware download returns without error but writes nothing. lookUp must then return empty
// instead of a path to a missing file.
TEST_F(FirmwareLookupTest, DownloadThatLeavesNoFileGivesNoFile) {
    serveManifest(manifestWithUrl(R"("http://h/fw.bin")"));
    // Forwards only the manifest address to the table and silently skips any other address.
    const FirmwareLookup::Download manifestOnly =
        [this](const std::string& address, const std::string& localPath, const DownloadLimits& limits) {
            if (address == FirmwareLookup::manifestAddress()) {
                server.download()(address, localPath, limits);
            }
        };
    EXPECT_EQ(FirmwareLookup::lookUp(123456, manifestOnly), "");
}

// A failed manifest download is raised with the download's own text, not turned into an empty
// result.
TEST_F(FirmwareLookupTest, ManifestDownloadFailureRaisesItsText) {
    const std::string earlier = toolTemporaryFolder() + "fw.bin";
    std::ofstream(earlier) << "kept";
    try {
        FirmwareLookup::lookUp(123456, server.download());
        // Reached only if lookUp returned instead of throwing.
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "URL is invalid");
    }
    EXPECT_EQ(server.calls.size(), 1U);
    // The earlier firmware file is untouched, because the lookup stops before any firmware name is
    // known.
    EXPECT_EQ(readAll(earlier), "kept");
}

// The real downloads: the server's files land in the tool's folder, and what the
// server refuses or redirects away from http gives no file.
class FirmwareLookupServerTest : public testing::Test {
protected:
    // Points the download host at the loopback server, so manifestAddress and the real downloads
    // reach it.
    FirmwareLookupServerTest() { settings.setDownloadHost(server.host()); }

    void serveManifestFor(const std::string& address) {
        server.serve(manifestPath, R"({"12M34": {"url": ")" + address + R"("}})");
    }

    // Must equal the path lookUp requests; the first server test also checks this against
    // manifestAddress.
    const std::string manifestPath = "/Download/versionsFirmwares.txt";
    updatetest::PrivateUpdateSettings settings;
    testhttp::LoopbackHttpServer server;
};

TEST_F(FirmwareLookupServerTest, FirmwareIsFetchedIntoTheToolsFolder) {
    serveManifestFor(server.address("/files/image.bin"));
    server.serve("/files/image.bin", "image bytes");
    const std::string path = FirmwareLookup::lookUp(123456);
    EXPECT_EQ(path, settings.toolFolder() + "image.bin");
    EXPECT_EQ(readAll(path), "image bytes");
    // The server records request paths in order: the manifest first, then the firmware.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{manifestPath, "/files/image.bin"}));
    EXPECT_EQ(FirmwareLookup::manifestAddress(), server.address(manifestPath));
}

// Another user who made the tool's folder first does not block the lookup: the files go
// to a fresh private folder beside it.
TEST_F(FirmwareLookupServerTest, TakenFolderNameIsPassedBy) {
    // With the usual folder name taken, the result must sit in a sibling folder whose name is the
    // taken one plus a dash and more.
    settings.takeToolFolderName();
    serveManifestFor(server.address("/files/image.bin"));
    server.serve("/files/image.bin", "image bytes");
    const std::filesystem::path path = FirmwareLookup::lookUp(123456);
    // toolFolder ends with a separator, so parent_path of "/x/tool/" is "/x/tool", the taken
    // folder itself.
    const std::string taken = std::filesystem::path(settings.toolFolder()).parent_path().string();
    EXPECT_EQ(path.parent_path().string().rfind(taken + "-", 0), 0U) << path;
    EXPECT_EQ(path.filename(), "image.bin");
    EXPECT_EQ(readAll(path), "image bytes");
}

TEST_F(FirmwareLookupServerTest, AddressesThatGiveNoFile) {
    // This redirect leads to a file: address, which must not be followed.
    server.redirect("/to-file.bin", "file:///etc/hostname");
    for (const std::string& address : {server.address("/missing.bin"), server.address("/to-file.bin"),
                                      std::string("ftp://127.0.0.1/fw.bin"), std::string("not an address.bin")}) {
        serveManifestFor(address);
        EXPECT_EQ(FirmwareLookup::lookUp(123456), "") << address;
        // localFileName gives the name each address would have produced, so the check looks for
        // exactly that file.
        EXPECT_FALSE(std::filesystem::exists(settings.toolFolder() + FirmwareLookup::localFileName(address)))
            << address;
    }
}

// Addresses that browsers fetch: the file is named after the address as written and
// fetched from the path a browser asks for.
TEST_F(FirmwareLookupServerTest, SpacesAndBackslashesInTheAddress) {
    struct Case {
        std::string written;
        std::string asked;
        std::string name;
    };
    // In the C++ source, "\\\\" is the JSON escape for one backslash. The server is asked for the
    // slash and percent-encoded form, while the name keeps the address as written.
    for (const Case& c : {Case{"/files/fw v2.bin", "/files/fw%20v2.bin", "fw v2.bin"},
                          Case{"/files\\\\new\\\\fw.bin", "/files/new/fw.bin", "fw.bin"}}) {
        server.serve(c.asked, "image bytes");
        serveManifestFor(server.address(c.written));
        const std::string path = FirmwareLookup::lookUp(123456);
        EXPECT_EQ(path, settings.toolFolder() + c.name) << c.written;
        EXPECT_EQ(readAll(path), "image bytes") << c.written;
        EXPECT_EQ(server.requests().back(), c.asked);
    }
}

using updatetest::HostileCase;

// A hostile server is given up and leaves no file: a manifest raises, a firmware file
// gives none.
class FirmwareLookupHostileServerTest : public FirmwareLookupServerTest,
                                        public testing::WithParamInterface<HostileCase> {};

TEST_P(FirmwareLookupHostileServerTest, IsGivenUpAndLeavesNoFile) {
    const HostileCase& c = GetParam();
    const std::string manifest = R"({"12M34": {"url": ")" + server.address("/fw.bin") + R"("}})";
    if (c.manifest) {
        // Trailing spaces keep the manifest valid JSON while making its body bodySize bytes
        // larger.
        server.serve(manifestPath, manifest + std::string(c.bodySize, ' '), c.delivery);
    } else {
        server.serve(manifestPath, manifest);
        server.serve("/fw.bin", std::string(c.bodySize, 'f'), c.delivery);
    }
    std::optional<std::string> raised;
    std::string path = "not returned";
    // Every hostile case must be given up within updatetest::giveUpBound.
    const auto start = std::chrono::steady_clock::now();
    try {
        path = FirmwareLookup::lookUp(123456);
    } catch (const Exception& e) {
        raised = e.Message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, updatetest::giveUpBound);
    if (c.manifest) {
        ASSERT_TRUE(raised.has_value());
        // Giving up on the manifest raises text that starts with "Other error: ", and the firmware
        // is never requested.
        EXPECT_EQ(raised->rfind("Other error: ", 0), 0U) << *raised;
        EXPECT_EQ(server.requests(), std::vector<std::string>{manifestPath});
    } else {
        // The message is streamed only on failure, and only then does raised hold a value to
        // dereference.
        EXPECT_FALSE(raised.has_value()) << *raised;
        EXPECT_EQ(path, "");
    }
    // A given-up manifest leaves the tool folder empty, while a given-up firmware leaves only the
    // manifest copy.
    EXPECT_EQ(settings.toolFolderFileNames(),
              c.manifest ? std::vector<std::string>{} : std::vector<std::string>{"versionsFirmwares.json"});
}

using Delivery = testhttp::LoopbackHttpServer::Delivery;

// A 100 KiB oversized manifest, and a 5 MiB firmware sent without a length.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareLookupHostileServerTest,
                         testing::Values(HostileCase{"TricklingManifest", true, Delivery::Trickle, 0},
                                         HostileCase{"EndlessManifest", true, Delivery::Endless, 0},
                                         HostileCase{"OversizedManifest", true, Delivery::Whole, 100 * 1024},
                                         HostileCase{"TricklingFirmware", false, Delivery::Trickle, 1000},
                                         HostileCase{"EndlessFirmware", false, Delivery::Endless, 1000},
                                         HostileCase{"OversizedFirmware", false, Delivery::WithoutLength,
                                                     5 * 1024 * 1024}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FirmwareLookupServerTest, ManifestThatCannotBeDownloadedRaises) {
    // Returns the raised message, or a sentinel text that fails the checks when nothing is raised.
    const auto raisedText = [] {
        try {
            FirmwareLookup::lookUp(123456);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("nothing raised");
    };
    // The loopback server serves no manifest here, which gives the same text as a failed table
    // download.
    EXPECT_EQ(raisedText(), "URL is invalid");
    testhttp::RefusingPort refusing;
    settings.setDownloadHost(refusing.host());
    const std::string text = raisedText();
    EXPECT_EQ(text.rfind("Other error: ", 0), 0U) << text;
    // A refused connection gets a suffix asking about the connection, after the "Other error: "
    // prefix.
    EXPECT_TRUE(text.ends_with("\nAre you connected to internet?")) << text;
}

} // namespace
