// The tool's own update check against a loopback server, this program carrying the
// file version 2.1.0.7: when it asks, what it downloads, opens, deletes and tells,
// and what it raises.
#include "platform/Exception.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/http/RefusingPort.h"
#include "tests/platform/SignedSetupFixture.h"
#include "tests/update/NestedJson.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/ManifestJson.h"
#include "update/OwnUpdateCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace {

using testhttp::LoopbackHttpServer;
using updatetest::DesktopRecorder;
using updatetest::HostileCase;
namespace fs = std::filesystem;

// The path the check requests on the download host; each test serves its manifest here, and
// server.requests() lists it when the check asked for it.
const std::string manifestPath = "/Download/versions.txt";

// Version must hold two dots, and its three parts go into maj, min and release as raw JSON text.
// For "2.0.5", first is 1 and second is 3, giving maj "2", min "0" and release "5". For "-1.5.5",
// first is 2, so maj is "-1".
std::string manifest(const std::string& version, const std::string& url = "http://unused/Setup.exe") {
    const auto first = version.find('.');
    const auto second = version.find('.', first + 1);
    return R"({"devaravediv": {"url": ")" + url + R"(", "version": {"maj": )" + version.substr(0, first) +
           R"(, "min": )" + version.substr(first + 1, second - first - 1) + R"(, "release": )" +
           version.substr(second + 1) + "}}}";
}

// Each test gets private settings, its own loopback server and a recorder standing in for the
// desktop. With no answers queued, any question is answered No.
class OwnUpdateCheckTest : public ::testing::Test {
protected:
    // The constructor body runs after every member is built, so server.host() is ready here. Tests
    // that need another host set it again later.
    OwnUpdateCheckTest() { settings.setDownloadHost(server.host()); }

    // The check's answer, or the text it raised.
    std::variant<bool, std::string> check() {
        // Both outcomes become one variant: the check's bool, or an Exception's message. One
        // EXPECT_EQ can then compare either. Exceptions of other types are not caught and fail the
        // test.
        try {
            return checkUpdate(recorder.desktop());
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    updatetest::PrivateUpdateSettings settings;
    LoopbackHttpServer server;
    DesktopRecorder recorder;
    // Members start in declaration order, so settings exists when this runs. This is the path
    // where a downloaded setup program is saved, in the tool's folder.
    std::string setupPath = settings.toolFolder() + "SetupDEVARavediv.exe";
};

// The build number (7 here) never matters, and an older manifest is no update.
TEST_F(OwnUpdateCheckTest, SameOrOlderVersionAnswersFalseWithoutAQuestion) {
    // The running version is 2.1.0.7. "2.1.0" matches on the three compared numbers, so the build
    // number is ignored. "2.0.5" is older on minor even though its release is higher. "-1.5.5" has
    // a negative major, so it is older. Each must answer false.
    for (const std::string version : {"2.1.0", "2.0.5", "1.9.9", "-1.5.5"}) {
        server.serve(manifestPath, manifest(version));
        EXPECT_EQ(check(), (std::variant<bool, std::string>(false))) << version;
    }
    // No case here was newer, so no question may have been asked in any of the four checks.
    EXPECT_TRUE(recorder.questions.empty());
    // The local copy stays in the tool's folder.
    EXPECT_TRUE(fs::is_regular_file(settings.toolFolder() + "versions.json"));
}

// The manifest offers 2.1.1 and the recorder's queue is empty, so the question is answered No. The
// check still answers true because a newer version exists, but only the manifest is requested and
// nothing is opened or told.
TEST_F(OwnUpdateCheckTest, NewerVersionAsksAndNoDownloadsNothing) {
    server.serve(manifestPath, manifest("2.1.1", server.address("/Setup.exe")));
    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    ASSERT_EQ(recorder.questions.size(), 1u);
    // The text is compared exactly, including the line break and the space before the question
    // mark.
    EXPECT_EQ(recorder.questions[0].text, "New version is available.\nWould you download it ?");
    EXPECT_EQ(recorder.questions[0].caption, "Version available : 2.1.1");
    EXPECT_EQ(server.requests(), std::vector<std::string>{manifestPath});
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_TRUE(recorder.told.empty());
}

// The caption takes its numbers from the manifest, not from the running program.
TEST_F(OwnUpdateCheckTest, CaptionShowsTheManifestsNumbers) {
    server.serve(manifestPath, manifest("3.0.0"));
    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    ASSERT_EQ(recorder.questions.size(), 1u);
    EXPECT_EQ(recorder.questions[0].caption, "Version available : 3.0.0");
}

// Every member must be read before any comparison: a newer manifest that lacks one, or
// holds a number that does not convert, is no update.
TEST_F(OwnUpdateCheckTest, UnreadableManifestAnswersFalse) {
    // Every case that names a version offers major 9, which is newer than 2. A false answer can
    // then come only from the read failing. The cases are: no url, a fractional major, a string
    // major, text that is not JSON, and an empty body.
    for (const std::string& text :
         {std::string(R"({"devaravediv": {"version": {"maj": 9, "min": 0, "release": 0}}})"),
          std::string(R"({"devaravediv": {"url": "u", "version": {"maj": 9.0, "min": 0, "release": 0}}})"),
          std::string(R"({"devaravediv": {"url": "u", "version": {"maj": "9", "min": 0, "release": 0}}})"),
          std::string("not json"), std::string()}) {
        server.serve(manifestPath, text);
        EXPECT_EQ(check(), (std::variant<bool, std::string>(false))) << text;
    }
    EXPECT_TRUE(recorder.questions.empty());
}

// A manifest nested deeper than the limit has no entry, so it offers no update even
// when it names a newer version; one at the limit is read.
TEST_F(OwnUpdateCheckTest, ManifestNestedPastTheLimitAnswersFalse) {
    // The entry sits two deep, so depth arrays in notes reach depth + 2. At maximumNesting - 1
    // arrays, the text is one level past the limit. At maximumNesting - 2, it reaches the limit
    // exactly.
    const auto newerWithNotes = [](int depth) {
        return R"({"devaravediv": {"notes": )" + updatetest::nestedArrays(depth) +
               R"(, "url": "u", "version": {"maj": 3, "min": 0, "release": 0}}})";
    };
    server.serve(manifestPath, newerWithNotes(manifest::maximumNesting - 1));
    EXPECT_EQ(check(), (std::variant<bool, std::string>(false)));
    EXPECT_TRUE(recorder.questions.empty());
    server.serve(manifestPath, newerWithNotes(manifest::maximumNesting - 2));
    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    // The first check asked nothing, so this single question comes from the manifest at the limit.
    EXPECT_EQ(recorder.questions.size(), 1u);
}

// A Latin-1 letter in the Windows code page, in a member nobody reads, does not hide a
// newer version.
TEST_F(OwnUpdateCheckTest, ManifestInWindows1252IsRead) {
    // The notes contain a byte above 0x7F that does not form a valid UTF-8 sequence. Reading must
    // still find version 3.0.0.
    server.serve(manifestPath, "{\"devaravediv\": {\"notes\": \"Mise \xE0 jour\", \"url\": \"u\", "
                               "\"version\": {\"maj\": 3, \"min\": 0, \"release\": 0}}}");
    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    ASSERT_EQ(recorder.questions.size(), 1u);
    EXPECT_EQ(recorder.questions[0].caption, "Version available : 3.0.0");
}

// First, nothing is served at the manifest path and the check raises "URL is invalid". Then the
// host becomes a port that refuses connections, and the raised text must start with "Other error:
// ". rfind(prefix, 0) == 0 is a starts-with test.
TEST_F(OwnUpdateCheckTest, ManifestThatCannotBeDownloadedRaises) {
    EXPECT_EQ(check(), (std::variant<bool, std::string>(std::string("URL is invalid"))));
    testhttp::RefusingPort refusing;
    settings.setDownloadHost(refusing.host());
    const auto raised = check();
    ASSERT_TRUE(std::holds_alternative<std::string>(raised));
    EXPECT_EQ(std::get<std::string>(raised).rfind("Other error: ", 0), 0u);
    EXPECT_TRUE(recorder.questions.empty());
}

// The question is answered Yes, but /missing.exe is never served. The setup download raises the
// same text as a missing manifest, and no file is left at setupPath.
TEST_F(OwnUpdateCheckTest, SetupProgramThatCannotBeDownloadedRaises) {
    server.serve(manifestPath, manifest("2.2.0", server.address("/missing.exe")));
    recorder.answers = {true};
    EXPECT_EQ(check(), (std::variant<bool, std::string>(std::string("URL is invalid"))));
    EXPECT_FALSE(fs::exists(setupPath));
    EXPECT_TRUE(recorder.opened.empty());
}

// A hostile server is given up and leaves no file: the check raises the download's text
// and opens nothing.
class OwnUpdateCheckHostileServerTest : public OwnUpdateCheckTest,
                                        public ::testing::WithParamInterface<HostileCase> {};

// In a manifest case, spaces pad a valid, newer manifest, so only the delivery or the size can
// fail it. In a setup case, the manifest arrives whole, Yes is queued, and the setup program is
// bodySize letters delivered as the case says.
TEST_P(OwnUpdateCheckHostileServerTest, IsGivenUpAndLeavesNoFile) {
    const HostileCase& c = GetParam();
    const std::string newer = manifest("2.2.0", server.address("/Setup.exe"));
    if (c.manifest) {
        server.serve(manifestPath, newer + std::string(c.bodySize, ' '), c.delivery);
    } else {
        server.serve(manifestPath, newer);
        server.serve("/Setup.exe", std::string(c.bodySize, 'M'), c.delivery);
        recorder.answers = {true};
    }
    const auto start = std::chrono::steady_clock::now();
    const auto raised = check();
    // The time covers the whole check, from before the request to the raised text, and must stay
    // below giveUpBound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, updatetest::giveUpBound);
    ASSERT_TRUE(std::holds_alternative<std::string>(raised));
    EXPECT_EQ(std::get<std::string>(raised).rfind("Other error: ", 0), 0u) << std::get<std::string>(raised);
    EXPECT_TRUE(recorder.opened.empty());
    // A question comes only after a manifest was read, so it appears in setup cases alone.
    EXPECT_EQ(recorder.questions.size(), c.manifest ? 0u : 1u);
    // In setup cases the saved manifest copy, versions.json, stays in the folder. Nothing else may
    // be left, not even a partial setup program.
    EXPECT_EQ(settings.toolFolderFileNames(),
              c.manifest ? std::vector<std::string>{} : std::vector<std::string>{"versions.json"});
}

// Test names come from each HostileCase's name. The oversized bodies are 100 KiB of padding for
// the manifest and 64 MiB for the setup program.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnUpdateCheckHostileServerTest,
    ::testing::Values(
        HostileCase{"TricklingManifest", true, LoopbackHttpServer::Delivery::Trickle, 0},
        HostileCase{"EndlessManifest", true, LoopbackHttpServer::Delivery::Endless, 0},
        HostileCase{"OversizedManifest", true, LoopbackHttpServer::Delivery::Whole, 100 * 1024},
        HostileCase{"TricklingSetupProgram", false, LoopbackHttpServer::Delivery::Trickle, 1000},
        HostileCase{"EndlessSetupProgram", false, LoopbackHttpServer::Delivery::Endless, 1000},
        HostileCase{"OversizedSetupProgram", false, LoopbackHttpServer::Delivery::Whole, 65 * 1024 * 1024}),
    [](const auto& info) { return info.param.name; });

// An unsigned setup program fails the signature check: not opened, deleted, and the
// user is told why.
TEST_F(OwnUpdateCheckTest, UnsignedSetupProgramIsDeletedAndTheUserTold) {
    // The body starts with MZ but carries no signature. The check answers true and both paths are
    // requested in order, yet the program is deleted, not opened. The message sent to the user
    // starts with the fixed line.
    server.serve(manifestPath, manifest("2.2.0", server.address("/Setup.exe")));
    server.serve("/Setup.exe", "MZ not signed");
    recorder.answers = {true};
    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{manifestPath, "/Setup.exe"}));
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_FALSE(fs::exists(setupPath));
    ASSERT_EQ(recorder.told.size(), 1u);
    EXPECT_EQ(recorder.told[0].rfind("The downloaded setup program was not opened and has been deleted.\n", 0), 0u)
        << recorder.told[0];
}

// checkUpdate is called directly, not through check(), so any exception escaping it fails the
// test. A question that throws must still leave the answer true.
TEST_F(OwnUpdateCheckTest, FailingQuestionStillAnswersTrue) {
    server.serve(manifestPath, manifest("2.2.0"));
    UpdateDesktop desktop = recorder.desktop();
    desktop.askYesNo = [](const std::string&, const std::string&) -> bool {
        throw std::runtime_error("no desktop");
    };
    EXPECT_TRUE(checkUpdate(desktop));
}

TEST_F(OwnUpdateCheckTest, AddressComesFromTheDownloadHost) {
    settings.setDownloadHost("example.invalid:81");
    EXPECT_EQ(versionsManifestAddress(), "http://example.invalid:81/Download/versions.txt");
}

// A newer version, Yes, and a setup program that is or is not signed under the maker's
// certificate: only the one that is gets opened; the others are deleted and the user
// is told why.
struct SignedCase {
    std::string name;
    // A key into Programs::bytes, such as "signed" or "tampered".
    std::string program; // which program the server hands out
    // Whether the test writes the maker's certificate into the settings before the check.
    bool makerConfigured;
    // Whether the check must open the program instead of deleting it and telling why.
    bool opened;
};

class OwnUpdateCheckSignedTest : public OwnUpdateCheckTest, public ::testing::WithParamInterface<SignedCase> {
protected:
    // Certificates take a few process starts to make; the cases share one set.
    struct Programs {
        // Declared before fixture because the fixture is built from directory.path, and members
        // start in declaration order.
        TempDirectory directory;
        SignedSetupFixture fixture{directory.path};
        std::map<std::string, std::string> bytes;
        std::string makerCertificate;
    };

    // The programs are built once per suite. They are: one signed by the maker, a copy of it
    // altered after signing, one never signed, one signed under another authority, and one signed
    // by a maker-issued signer limited to server use.
    static void SetUpTestSuite() {
        programs = std::make_unique<Programs>();
        SignedSetupFixture& fixture = programs->fixture;
        auto& bytes = programs->bytes;
        bytes["signed"] = SignedSetupFixture::readFile(fixture.signedByMaker("setup.exe"));
        bytes["tampered"] = bytes["signed"];
        // XOR with 1 flips the low bit of one byte at codeOffset, so the signed bytes no longer
        // match their signature.
        bytes["tampered"][SignedSetupFixture::codeOffset] ^= 1;
        bytes["unsigned"] = SignedSetupFixture::readFile(fixture.writeProgram("plain.exe"));
        const auto other = fixture.makeAuthority("Other");
        bytes["other authority"] = SignedSetupFixture::readFile(
            fixture.sign(fixture.writeProgram("other.exe.unsigned"), fixture.makeSigner("Other Signing", other),
                         "other.exe"));
        const auto serverOnly =
            fixture.makeSigner("Maker Server", fixture.maker(), SignedSetupFixture::SignerUse::ServerOnly);
        bytes["no code signing use"] = SignedSetupFixture::readFile(
            fixture.sign(fixture.writeProgram("server.exe.unsigned"), serverOnly, "server.exe"));
        programs->makerCertificate = fixture.maker().certificatePath;
    }
    static void TearDownTestSuite() { programs.reset(); }

    static std::unique_ptr<Programs> programs;
};

// The out-of-class definition of the static member, empty until SetUpTestSuite fills it.
std::unique_ptr<OwnUpdateCheckSignedTest::Programs> OwnUpdateCheckSignedTest::programs;

// Every case answers Yes to a newer 3.0.0. Only the maker-signed program with the certificate
// configured may be opened, and its bytes must be unchanged. NoMakerCertificate serves those same
// bytes but writes no certificate, so it must be refused.
TEST_P(OwnUpdateCheckSignedTest, OpensOnlyTheMakersSetupProgram) {
    const SignedCase& c = GetParam();
    if (c.makerConfigured) {
        settings.setValue(AppSettings::makerCertificateValue, programs->makerCertificate);
    }
    server.serve(manifestPath, manifest("3.0.0", server.address("/Setup.exe")));
    server.serve("/Setup.exe", programs->bytes.at(c.program));
    recorder.answers = {true};

    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    if (c.opened) {
        EXPECT_EQ(recorder.opened, std::vector<std::string>{setupPath});
        EXPECT_TRUE(recorder.told.empty());
        EXPECT_EQ(SignedSetupFixture::readFile(setupPath), programs->bytes.at(c.program));
    } else {
        EXPECT_TRUE(recorder.opened.empty());
        // symlink_status also counts a dangling link at setupPath as existing, so no file and no
        // link may remain.
        EXPECT_FALSE(fs::exists(fs::symlink_status(setupPath)));
        ASSERT_EQ(recorder.told.size(), 1u);
        EXPECT_EQ(recorder.told[0].rfind("The downloaded setup program was not opened and has been deleted.\n", 0),
                  0u);
        // The fixed first line is 66 characters with its newline. More than 68 requires at least
        // three characters of reason after it.
        EXPECT_GT(recorder.told[0].size(), 68u) << "the reason is missing";
    }
}

// Another user who made the tool's folder first blocks neither the check nor the
// opening: both use a fresh private folder beside it.
TEST_F(OwnUpdateCheckSignedTest, TakenFolderNameIsPassedBy) {
    // The name is taken before any check, so both the manifest copy and the setup program must go
    // somewhere else.
    settings.takeToolFolderName();
    settings.setValue(AppSettings::makerCertificateValue, programs->makerCertificate);
    server.serve(manifestPath, manifest("3.0.0", server.address("/Setup.exe")));
    server.serve("/Setup.exe", programs->bytes.at("signed"));
    recorder.answers = {true};

    EXPECT_EQ(check(), (std::variant<bool, std::string>(true)));
    ASSERT_EQ(recorder.opened.size(), 1u) << (recorder.told.empty() ? "" : recorder.told[0]);
    const fs::path opened = recorder.opened[0];
    // toolFolder ends with a separator, so parent_path strips only the empty last part. For D/N/,
    // it gives D/N. The opened program's folder must then start with D/N-.
    const std::string taken = fs::path(settings.toolFolder()).parent_path().string();
    EXPECT_EQ(opened.parent_path().string().rfind(taken + "-", 0), 0u) << opened;
    EXPECT_EQ(opened.filename(), "SetupDEVARavediv.exe");
    EXPECT_EQ(SignedSetupFixture::readFile(opened), programs->bytes.at("signed"));
    EXPECT_TRUE(fs::is_regular_file(opened.parent_path() / "versions.json"));
}

// Test names come from SignedCase::name.
INSTANTIATE_TEST_SUITE_P(Programs, OwnUpdateCheckSignedTest,
                         ::testing::Values(SignedCase{"SignedByTheMaker", "signed", true, true},
                                           SignedCase{"ChangedAfterSigning", "tampered", true, false},
                                           SignedCase{"Unsigned", "unsigned", true, false},
                                           SignedCase{"OtherAuthority", "other authority", true, false},
                                           SignedCase{"NoCodeSigningUse", "no code signing use", true, false},
                                           SignedCase{"NoMakerCertificate", "signed", false, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
