// The PKCS#7 SignedData of an Authenticode signature, decoded with OpenSSL's libcrypto:
// the image digest it vouches for, and the three checks on it that do not need the
// file (the signature over its content, the signer's key use, the signer's chain).
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Pkcs7Free {
    void operator()(PKCS7* value) const { PKCS7_free(value); }
};
struct X509Free {
    void operator()(X509* value) const { X509_free(value); }
};
using X509Handle = std::unique_ptr<X509, X509Free>;

// The first certificate of a PEM file; null when the path is empty, missing, not a
// regular file, unreadable, or holds no certificate.
X509Handle readPemCertificate(const std::string& path);

// WeakHash: the chain is trusted, but a certificate in it below the trust anchor is
// signed with a hash too weak to vouch for a program.
enum class ChainVerdict { Trusted, OutOfDate, Untrusted, WeakHash };

class AuthenticodeSignature {
public:
    // nullopt unless the bytes hold a DER SignedData with one signer over a PE image's
    // indirect data content, followed by nothing but fewer than 8 zero bytes.
    static std::optional<AuthenticodeSignature> decode(std::string_view bytes);

    // The OpenSSL id of the hash that the image digest was made with.
    int digestNid() const { return imageDigestNid; }
    const std::string& imageDigest() const { return signedImageDigest; }
    // The hash is one strong enough to vouch for a program (SHA-256, -384 or -512).
    bool digestAccepted() const;
    // The signer info's digest algorithm, and the hash that its signature algorithm
    // names (when it names one), are strong enough in the same sense.
    bool signerHashesAccepted() const;

    // The signer's signature over the indirect data content is valid.
    bool signatureValid() const;
    // The signer's certificate allows code signing: an extended key usage that names
    // it, and a key usage, when present, that allows digital signatures.
    bool signerIsForCodeSigning() const;
    // The signer's certificate chains to the trust anchor through the certificates that
    // the signature carries, checked at the current time, and every certificate of that
    // chain is signed with a strong hash. The anchor's own signature is left out: it is
    // trusted as it is configured, not for who signed it.
    ChainVerdict signerChainsTo(X509* trustAnchor) const;

private:
    AuthenticodeSignature() = default;
    X509* signer() const;

    std::unique_ptr<PKCS7, Pkcs7Free> message;
    std::string signedContent; // the indirect data content's octets, which the signature covers
    int imageDigestNid = 0;
    std::string signedImageDigest;
};
