/*
 * Runs the checks in a fixed order, and the first that fails gives the reason: the maker's
 * certificate, the PE layout and certificate table, the decoded signature, hash strength, the
 * recomputed image digest, the signature, key usage and the chain. One RegularFileReader and the
 * PeLayout read from it serve both the entry reader and the digest computation, so both work on
 * the same open file.
 */
#include "platform/signatures/SetupSignature.h"

#include "platform/signatures/AuthenticodeDigest.h"
#include "platform/signatures/AuthenticodeSignature.h"
#include "platform/signatures/PeImage.h"
#include "platform/signatures/RegularFileReader.h"

namespace {

SignatureVerdict refused(std::string reason) {
    return {false, std::move(reason)};
}

} // namespace

SignatureVerdict verifySetupProgram(const std::string& filePath, const std::string& makerCertificatePath) {
    if (makerCertificatePath.empty()) {
        return refused("No maker's certificate is configured");
    }
    const X509Handle maker = readPemCertificate(makerCertificatePath);
    if (maker == nullptr) {
        return refused("The maker's certificate cannot be read from " + makerCertificatePath);
    }

    const RegularFileReader file(filePath);
    if (!file.isOpen()) {
        return refused("The setup program cannot be read");
    }
    const std::optional<PeLayout> layout = readPeLayout(file);
    if (!layout) {
        return refused("The setup program is not a valid program file");
    }
    if (!layout->hasCertificateTable()) {
        return refused("The setup program is not signed");
    }
    const std::optional<std::string> entry = readAuthenticodeEntry(file, *layout);
    const std::optional<AuthenticodeSignature> signature =
        entry ? AuthenticodeSignature::decode(*entry) : std::nullopt;
    if (!signature) {
        return refused("The signature of the setup program is damaged");
    }
    // Hash strength is checked before authenticodeImageDigest hashes the file with that algorithm.
    if (!signature->digestAccepted()) {
        return refused("The setup program is signed with a hash that is too weak");
    }
    if (!signature->signerHashesAccepted()) {
        return refused("The signature of the setup program uses a hash that is too weak");
    }
    const std::optional<std::string> digest = authenticodeImageDigest(file, *layout, signature->digestNid());
    if (!digest) {
        return refused("The setup program cannot be read");
    }
    // This runs before the signature check: a matching digest ties the file to the signed content,
    // which signatureValid then checks.
    if (*digest != signature->imageDigest()) {
        return refused("The setup program was changed after it was signed");
    }
    if (!signature->signatureValid()) {
        return refused("The signature of the setup program is not valid");
    }
    if (!signature->signerIsForCodeSigning()) {
        return refused("The signer's certificate is not for code signing");
    }
    // maker owns the certificate until the function returns, so the raw pointer stays valid
    // through the chain check. Untrusted breaks out to the final refusal.
    switch (signature->signerChainsTo(maker.get())) {
    case ChainVerdict::Trusted:
        return {true, {}};
    case ChainVerdict::OutOfDate:
        return refused("The signer's certificate has expired or is not yet valid");
    case ChainVerdict::WeakHash:
        return refused("The signer's certificate chain is signed with a hash that is too weak");
    case ChainVerdict::Untrusted:
        break;
    }
    return refused("The setup program is not signed by the maker");
}
