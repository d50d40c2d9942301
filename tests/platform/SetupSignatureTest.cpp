/*
 * Tests verifySetupProgram, which checks a Windows setup program's embedded signature against a
 * maker's certificate file and returns a verdict whose reason names the failing check. The maker's
 * certificates and a signed program come from SignedSetupFixture, built once and shared by every
 * test of a suite because making them is slow; each test also gets its own TempDirectory for
 * candidate files. Parameterised suites cover weak hashes below the maker's certificate and byte
 * patches to the file's headers and its certificate table, which is located through the security
 * directory entry. A final sweep cuts and flips bytes across the whole signed file.
 */
#include "platform/signatures/SetupSignature.h"
#include "tests/platform/SignedSetupFixture.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// An accepted verdict carries no reason, so the empty text stands for acceptance in the
// comparisons.
constexpr const char* accepted = "";
constexpr const char* notSigned = "The setup program is not signed";
constexpr const char* changed = "The setup program was changed after it was signed";
constexpr const char* notByMaker = "The setup program is not signed by the maker";
constexpr const char* notForCodeSigning = "The signer's certificate is not for code signing";
constexpr const char* damaged = "The signature of the setup program is damaged";
constexpr const char* notAProgram = "The setup program is not a valid program file";

// Certificates take a few process starts to make; every test of the suite shares one set.
class SetupSignatureTest : public ::testing::Test {
protected:
    // The directory is declared before the fixture, which is built from its path, and is destroyed
    // after it.
    struct Shared {
        TempDirectory directory;
        SignedSetupFixture fixture{directory.path};
        std::string signedProgram;
    };

    static void SetUpTestSuite() {
        shared = std::make_unique<Shared>();
        shared->signedProgram = shared->fixture.signedByMaker("setup.exe");
    }
    static void TearDownTestSuite() { shared.reset(); }

    static SignedSetupFixture& fixture() { return shared->fixture; }
    static std::string makerCertificate() { return fixture().maker().certificatePath; }
    // Read from disk on each call, so a test that patches the bytes never changes the shared
    // signed program.
    static std::string signedBytes() { return SignedSetupFixture::readFile(shared->signedProgram); }

    std::string verdictFor(const std::string& bytes) const {
        // Each candidate is written under the same name in the test's own directory, replacing the
        // previous one.
        return reasonOf(verifySetupProgram(directory.write("candidate.exe", bytes), makerCertificate()));
    }
    static std::string reasonOf(const SignatureVerdict& verdict) {
        // Checks the verdict's own rule, that it is accepted exactly when its reason is empty, and
        // returns a text that EXPECT_EQ can print.
        EXPECT_EQ(verdict.accepted, verdict.reason.empty()) << verdict.reason;
        return verdict.accepted ? accepted : verdict.reason;
    }

    static inline std::unique_ptr<Shared> shared;
    TempDirectory directory;
};

TEST_F(SetupSignatureTest, AcceptsAProgramSignedUnderTheMaker) {
    EXPECT_EQ(reasonOf(verifySetupProgram(shared->signedProgram, makerCertificate())), accepted);
    // A second program from signedByMaker with its extra argument set, which must be accepted as
    // well.
    EXPECT_EQ(reasonOf(verifySetupProgram(fixture().signedByMaker("setup64.exe", true), makerCertificate())),
              accepted);
}

TEST_F(SetupSignatureTest, AcceptsAChainThroughAnIntermediateAuthority) {
    // The chain runs from the maker through an intermediate authority to the signer.
    const auto intermediate = fixture().makeAuthority("Maker Intermediate", fixture().maker());
    const auto signer = fixture().makeSigner("Intermediate Signer", intermediate);
    const std::string program = fixture().sign(fixture().writeProgram("chain.unsigned"), signer, "chain.exe");

    EXPECT_EQ(reasonOf(verifySetupProgram(program, makerCertificate())), accepted);
    // The maker's certificate may itself be issued by someone else.
    EXPECT_EQ(reasonOf(verifySetupProgram(program, intermediate.certificatePath)), accepted);
    const auto otherRoot = fixture().makeAuthority("Other Root");
    // An unrelated root as the maker's certificate gives notByMaker rather than a damage or
    // validity reason.
    EXPECT_EQ(reasonOf(verifySetupProgram(program, otherRoot.certificatePath)), notByMaker);
}

TEST_F(SetupSignatureTest, RefusesWhatIsNotSignedByTheMakerForCodeSigning) {
    const auto other = fixture().makeAuthority("Someone Else");
    const auto otherSigner = fixture().makeSigner("Someone Else Code Signing", other);
    const auto serverSigner = fixture().makeSigner("Maker Web Server", fixture().maker(),
                                                   SignedSetupFixture::SignerUse::ServerOnly);
    const auto plainSigner = fixture().makeSigner("Maker Plain", fixture().maker(),
                                                  SignedSetupFixture::SignerUse::NoExtendedKeyUsage);
    const std::string program = fixture().writeProgram("plain.exe");
    // The unsigned program is refused before any signer is looked at.
    EXPECT_EQ(reasonOf(verifySetupProgram(program, makerCertificate())), notSigned);

    const std::string byOther = fixture().sign(program, otherSigner, "other.exe");

    EXPECT_EQ(reasonOf(verifySetupProgram(byOther, makerCertificate())), notByMaker);
    EXPECT_EQ(
        reasonOf(verifySetupProgram(fixture().sign(program, serverSigner, "server.exe"), makerCertificate())),
        notForCodeSigning);
    EXPECT_EQ(
        reasonOf(verifySetupProgram(fixture().sign(program, plainSigner, "noeku.exe"), makerCertificate())),
        notForCodeSigning);
    // The same file passes with its own authority as the maker's certificate.
    EXPECT_EQ(reasonOf(verifySetupProgram(byOther, other.certificatePath)), accepted);
}

TEST_F(SetupSignatureTest, RefusesAnExpiredSigner) {
    // The last argument, -1, gives a signer certificate that the check reports as expired or not
    // yet valid.
    const auto signer = fixture().makeSigner("Expired Signer", fixture().maker(),
                                             SignedSetupFixture::SignerUse::CodeSigning, -1);
    const std::string program =
        fixture().sign(fixture().writeProgram("expired.unsigned"), signer, "expired.exe");
    EXPECT_EQ(reasonOf(verifySetupProgram(program, makerCertificate())),
              "The signer's certificate has expired or is not yet valid");
}

TEST_F(SetupSignatureTest, RefusesAWeakImageHash) {
    const auto signer = fixture().makeSigner("Old Signer", fixture().maker());
    // The program is signed with a SHA-1 image digest under an otherwise valid maker chain.
    const std::string program =
        fixture().sign(fixture().writeProgram("old.unsigned"), signer, "old.exe", "sha1");
    EXPECT_EQ(reasonOf(verifySetupProgram(program, makerCertificate())),
              "The setup program is signed with a hash that is too weak");
}

// Which program is checked against which maker's certificate.
struct SignedUnder {
    std::string program;
    std::string maker;
};

struct WeakHashCase {
    const char* name;
    // Builds the program to check and chooses which certificate acts as the maker's.
    std::function<SignedUnder(SignedSetupFixture& fixture, const std::string& signedProgram)> make;
    const char* reason;
};

class SetupSignatureWeakHashTest : public SetupSignatureTest,
                                   public ::testing::WithParamInterface<WeakHashCase> {};

// Below the maker's certificate no signature may rest on MD5 or SHA-1, also when the
// image digest is SHA-256. The maker's certificate is trusted as configured, so its own
// signature, by itself or by someone else, does not count.
TEST_P(SetupSignatureWeakHashTest, RefusesWeakHashesInTheSignerInfoAndTheChain) {
    const SignedUnder under = GetParam().make(fixture(), shared->signedProgram);
    EXPECT_EQ(reasonOf(verifySetupProgram(under.program, under.maker)), GetParam().reason);
}

constexpr const char* weakSignerInfo = "The signature of the setup program uses a hash that is too weak";
constexpr const char* weakChain = "The signer's certificate chain is signed with a hash that is too weak";

// The signer info signed again by the maker's code signing certificate.
SignedUnder resigned(SignedSetupFixture& fixture, const std::string& program, const char* name,
                     const EVP_MD* hash, int signatureAlgorithm = NID_undef) {
    // A fresh code-signing certificate under the maker signs the signer info; NID_undef passes no
    // separate signature algorithm name.
    const auto signer = fixture.makeSigner(std::string(name) + " Signer", fixture.maker());
    return {fixture.resignSignerInfo(program, signer, name, hash, signatureAlgorithm),
            fixture.maker().certificatePath};
}

SignedUnder signedBy(SignedSetupFixture& fixture, const SignedSetupFixture::Certificate& signer,
                     const SignedSetupFixture::Certificate& maker, const std::string& name) {
    // Writes and signs a new program under the given name and checks it against the given maker's
    // certificate.
    return {fixture.sign(fixture.writeProgram(name + ".unsigned"), signer, name), maker.certificatePath};
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, SetupSignatureWeakHashTest,
    ::testing::Values(
        WeakHashCase{"SignerInfoSignedAgainWithSha256",
                     [](SignedSetupFixture& f, const std::string& p) {
                         // Signing again with SHA-256 is accepted, so in the cases below it is the
                         // weak hash, not the signing again, that is refused.
                         return resigned(f, p, "again256", EVP_sha256());
                     },
                     accepted},
        WeakHashCase{
            "SignerInfoWithSha1",
            [](SignedSetupFixture& f, const std::string& p) { return resigned(f, p, "sha1", EVP_sha1()); },
            weakSignerInfo},
        WeakHashCase{"SignerInfoDigestSha1UnderAStrongSignatureName",
                     [](SignedSetupFixture& f, const std::string& p) {
                         // The digest and the algorithm name disagree in the two cases after this
                         // one; either field naming SHA-1 or MD5 is refused.
                         return resigned(f, p, "digest1", EVP_sha1(), NID_ecdsa_with_SHA256);
                     },
                     weakSignerInfo},
        WeakHashCase{"SignatureAlgorithmNamingSha1",
                     [](SignedSetupFixture& f, const std::string& p) {
                         return resigned(f, p, "name1", EVP_sha256(), NID_ecdsa_with_SHA1);
                     },
                     weakSignerInfo},
        WeakHashCase{"SignatureAlgorithmNamingMd5",
                     [](SignedSetupFixture& f, const std::string& p) {
                         return resigned(f, p, "name5", EVP_sha256(), NID_md5WithRSAEncryption);
                     },
                     weakSignerInfo},
        WeakHashCase{"SignerCertificateSignedWithSha1",
                     [](SignedSetupFixture& f, const std::string&) {
                         return signedBy(f,
                                         f.makeSigner("Sha1 Signer", f.maker(),
                                                      SignedSetupFixture::SignerUse::CodeSigning, 30, "sha1"),
                                         f.maker(), "sha1signer.exe");
                     },
                     weakChain},
        WeakHashCase{"IntermediateSignedWithSha1",
                     [](SignedSetupFixture& f, const std::string&) {
                         // The intermediate is signed with SHA-1 but sits below the maker's
                         // certificate, so it counts as part of the chain.
                         const auto intermediate = f.makeAuthority("Sha1 Intermediate", f.maker(), "sha1");
                         return signedBy(f, f.makeSigner("Under Sha1 Intermediate", intermediate), f.maker(),
                                         "sha1intermediate.exe");
                     },
                     weakChain},
        WeakHashCase{"MakersIntermediateSignedWithSha1",
                     [](SignedSetupFixture& f, const std::string&) {
                         const auto intermediate =
                             f.makeAuthority("Sha1 Maker Intermediate", f.maker(), "sha1");
                         // The SHA-1-signed intermediate is itself given as the maker's
                         // certificate, so its own signature is not checked for its hash.
                         return signedBy(f, f.makeSigner("Under Sha1 Maker", intermediate), intermediate,
                                         "sha1maker.exe");
                     },
                     accepted},
        WeakHashCase{"MakerSelfSignedWithSha1",
                     [](SignedSetupFixture& f, const std::string&) {
                         const auto root = f.makeAuthority("Sha1 Root", "sha1");
                         return signedBy(f, f.makeSigner("Under Sha1 Root", root), root, "sha1root.exe");
                     },
                     accepted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupSignatureTest, RefusesEverythingWithoutAUsableMakerCertificate) {
    const std::string program = shared->signedProgram;
    // The empty path has its own message; each of the other unusable makers gets the "cannot be
    // read from" message with its path appended.
    EXPECT_EQ(reasonOf(verifySetupProgram(program, "")), "No maker's certificate is configured");
    for (const std::string& maker :
         {(directory.path / "missing.pem").string(), directory.write("empty.pem", ""),
          directory.write("junk.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n"), directory.path.string()}) {
        EXPECT_EQ(reasonOf(verifySetupProgram(program, maker)),
                  "The maker's certificate cannot be read from " + maker);
    }
}

// A named pipe is refused at once rather than waited on.
TEST_F(SetupSignatureTest, RefusesAMissingProgramAndOneThatIsNotARegularFile) {
    const std::string pipe = (directory.path / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& program :
         {(directory.path / "missing.exe").string(), directory.path.string(), pipe}) {
        EXPECT_EQ(reasonOf(verifySetupProgram(program, makerCertificate())),
                  "The setup program cannot be read")
            << program;
    }
    // A named pipe given as the maker's certificate is refused the same way, naming its path.
    EXPECT_EQ(reasonOf(verifySetupProgram(shared->signedProgram, pipe)),
              "The maker's certificate cannot be read from " + pipe);
}

struct Patch {
    const char* name;
    // Changes the signed file's bytes; the table's offset and size are given.
    std::function<void(std::string& bytes, uint64_t table, uint64_t tableSize)> apply;
    const char* reason;
};

class SetupSignaturePatchTest : public SetupSignatureTest, public ::testing::WithParamInterface<Patch> {};

TEST_P(SetupSignaturePatchTest, GivesTheReasonOfTheCheckThatFails) {
    std::string bytes = signedBytes();
    // The security entry holds the table's file offset and then its size, four little-endian bytes
    // each.
    const uint64_t table = getLittleEndian(bytes, SignedSetupFixture::securityEntryOffset, 4);
    const uint64_t tableSize = getLittleEndian(bytes, SignedSetupFixture::securityEntryOffset + 4, 4);
    // The table must end the file; the appended and stuffed cases rely on that.
    ASSERT_EQ(table + tableSize, bytes.size());
    GetParam().apply(bytes, table, tableSize);
    EXPECT_EQ(verdictFor(bytes), GetParam().reason);
}

constexpr uint64_t securityEntry = SignedSetupFixture::securityEntryOffset;

INSTANTIATE_TEST_SUITE_P(
    Patches, SetupSignaturePatchTest,
    ::testing::Values(
        Patch{"Untouched", [](std::string&, uint64_t, uint64_t) {}, accepted},
        Patch{"CodeByte", [](std::string& b, uint64_t, uint64_t) { b[SignedSetupFixture::codeOffset] ^= 1; },
              changed},
        Patch{"DosStubByte", [](std::string& b, uint64_t, uint64_t) { b[0x10] ^= 1; }, changed},
        Patch{"SectionPadding", [](std::string& b, uint64_t t, uint64_t) { b[t - 1] ^= 1; }, changed},
        // The checksum may be set after signing; the signature leaves it out.
        Patch{"Checksum",
              [](std::string& b, uint64_t, uint64_t) {
                  putLittleEndian(b, SignedSetupFixture::checksumOffset, 0x12345678, 4);
              },
              accepted},
        Patch{"NoSecurityEntry", [](std::string& b, uint64_t, uint64_t) { putLittleEndian(b, securityEntry, 0, 8); },
              notSigned},
        Patch{"AppendedData", [](std::string& b, uint64_t, uint64_t) { b += std::string(8, 'x'); }, damaged},
        Patch{"DataStuffedInTable",
              [](std::string& b, uint64_t t, uint64_t size) {
                  // The directory size and the entry's own length both grow by 8, so the table
                  // stays consistent but carries bytes after the signature's structure.
                  b += "\x01\x02\x03\x04\x05\x06\x07\x08";
                  putLittleEndian(b, securityEntry + 4, size + 8, 4);
                  putLittleEndian(b, t, size + 8, 4);
              },
              damaged},
        Patch{"TableBeyondTheFile",
              [](std::string& b, uint64_t, uint64_t) { putLittleEndian(b, securityEntry + 4, 0xFFFFFFF8, 4); },
              damaged},
        Patch{"TableInTheHeaders",
              [](std::string& b, uint64_t, uint64_t) { putLittleEndian(b, securityEntry, 0x10, 4); }, damaged},
        Patch{"TableNotAligned",
              [](std::string& b, uint64_t t, uint64_t size) {
                  // The table moves four bytes later and the file is cut back to its former
                  // length, so only the offset's alignment is wrong.
                  b.insert(t, 4, '\0');
                  putLittleEndian(b, securityEntry, t + 4, 4);
                  b.resize(t + 4 + size);
              },
              damaged},
        Patch{"EntryRevision", [](std::string& b, uint64_t t, uint64_t) { putLittleEndian(b, t + 4, 0x0100, 2); },
              damaged},
        Patch{"EntryType", [](std::string& b, uint64_t t, uint64_t) { putLittleEndian(b, t + 6, 1, 2); }, damaged},
        Patch{"EntryLengthZero", [](std::string& b, uint64_t t, uint64_t) { putLittleEndian(b, t, 0, 4); },
              damaged},
        Patch{"EntryLengthHuge",
              [](std::string& b, uint64_t t, uint64_t) { putLittleEndian(b, t, 0xFFFFFFFF, 4); }, damaged},
        Patch{"SignatureNotDer", [](std::string& b, uint64_t t, uint64_t) { b[t + 8] = 'x'; }, damaged},
        // The last byte of the signature value, inside the SignedData.
        Patch{"SignatureValue",
              [](std::string& b, uint64_t t, uint64_t) {
                  // Assumes a two-byte DER length (0x30 0x82 hi lo), so the structure spans four
                  // header bytes plus that length; with length bytes 0x05 0x1A it is 4 + 1306 =
                  // 1310 bytes, and the byte at t + 8 + 1309 is flipped.
                  const uint64_t der = 4 + getLittleEndian(b, t + 8 + 2, 1) * 256 + getLittleEndian(b, t + 8 + 3, 1);
                  b[t + 8 + der - 1] ^= 1;
              },
              "The signature of the setup program is not valid"},
        Patch{"NoMz", [](std::string& b, uint64_t, uint64_t) { b[0] = 'Z'; }, notAProgram},
        Patch{"PeHeaderFarAway",
              [](std::string& b, uint64_t, uint64_t) { putLittleEndian(b, 0x3C, 0xFFFFFFF0, 4); }, notAProgram},
        Patch{"NoPeSignature",
              [](std::string& b, uint64_t, uint64_t) { b[SignedSetupFixture::peHeaderOffset] = 'X'; },
              notAProgram},
        Patch{"UnknownMagic",
              [](std::string& b, uint64_t, uint64_t) {
                  // PE header + 24 is the optional header's magic; 0x107 is neither the PE32 nor
                  // the PE32+ value.
                  putLittleEndian(b, SignedSetupFixture::peHeaderOffset + 24, 0x107, 2);
              },
              notAProgram},
        Patch{"OptionalHeaderTooSmall",
              [](std::string& b, uint64_t, uint64_t) {
                  // PE header + 20 is the optional header's size; 0x60 leaves no room for the data
                  // directories.
                  putLittleEndian(b, SignedSetupFixture::peHeaderOffset + 20, 0x60, 2);
              },
              notAProgram},
        Patch{"FourDirectories",
              [](std::string& b, uint64_t, uint64_t) {
                  // Optional header offset 92 is the directory count in a PE32 header; four
                  // directories stop before the security entry, which is the fifth.
                  putLittleEndian(b, SignedSetupFixture::peHeaderOffset + 24 + 92, 4, 4);
              },
              notAProgram}),
    [](const auto& info) { return std::string(info.param.name); });

// A cut anywhere, or one byte flipped in the program outside the checksum, never passes;
// a flipped byte in the certificate table is at least handled without harm (one that
// lands in a carried certificate that the chain does not use may pass, and rightly so).
TEST_F(SetupSignatureTest, NoCutOrFlippedProgramByteIsAccepted) {
    const std::string bytes = signedBytes();
    const uint64_t table = getLittleEndian(bytes, SignedSetupFixture::securityEntryOffset, 4);
    // Every position up to the end of the section table, and the table's entry header with
    // the signature's outer structure and signed digest; a sample elsewhere, where each
    // byte takes the same path as its neighbours.
    const auto next = [table](uint64_t at) {
        // Every byte up to the section table's end and the first 200 bytes of the certificate
        // table; elsewhere steps of 23, so 500 is followed by 523.
        const bool everyByte = at < SignedSetupFixture::sectionTableEnd || (at >= table && at < table + 200);
        return at + (everyByte ? 1 : 23);
    };
    const std::string path = (directory.path / "candidate.exe").string();

    // Every tested prefix, from the empty file up to one byte short of the whole file, must be
    // refused.
    for (uint64_t length = 0; length < bytes.size(); length = next(length)) {
        directory.write("candidate.exe", bytes.substr(0, length));
        ASSERT_FALSE(verifySetupProgram(path, makerCertificate()).accepted) << "length " << length;
    }
    const uint64_t checksum = SignedSetupFixture::checksumOffset;
    for (uint64_t at = 0; at < bytes.size(); at = next(at)) {
        std::string flipped = bytes;
        // XOR with 0x5A changes four bits of the byte.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        directory.write("candidate.exe", flipped);
        const SignatureVerdict verdict = verifySetupProgram(path, makerCertificate());
        // Checksum bytes must still pass and any other byte before the table must fail; a flip
        // inside the table only has to be handled without a crash.
        if (at >= checksum && at < checksum + 4) {
            ASSERT_TRUE(verdict.accepted) << "checksum byte " << at;
        } else if (at < table) {
            ASSERT_FALSE(verdict.accepted) << "byte " << at;
        }
    }
}

} // namespace
