#include "platform/signatures/AuthenticodeSignature.h"

#include "platform/signatures/RegularFileReader.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace {

constexpr const char* indirectDataContentOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* peImageDataOid = "1.3.6.1.4.1.311.2.1.15";
// A certificate file is a few kilobytes; this bounds what a wrong setting makes us read.
constexpr uint64_t certificateFileLimit = 1 << 20;

struct BioFree {
    void operator()(BIO* value) const { BIO_free(value); }
};
struct ObjectFree {
    void operator()(ASN1_OBJECT* value) const { ASN1_OBJECT_free(value); }
};
struct SignatureInfoFree {
    void operator()(X509_SIG* value) const { X509_SIG_free(value); }
};
struct StoreFree {
    void operator()(X509_STORE* value) const { X509_STORE_free(value); }
};
struct StoreContextFree {
    void operator()(X509_STORE_CTX* value) const { X509_STORE_CTX_free(value); }
};
struct SignerStackFree {
    // The stack only; the certificates belong to the message.
    void operator()(STACK_OF(X509) * value) const { sk_X509_free(value); }
};

// Leaves this thread's OpenSSL error queue empty whatever the outcome, so that a
// refused file leaves nothing behind for the next caller.
struct ErrorQueueClearer {
    ~ErrorQueueClearer() { ERR_clear_error(); }
};

bool isObject(const ASN1_OBJECT* object, const char* dottedOid) {
    const std::unique_ptr<ASN1_OBJECT, ObjectFree> wanted(OBJ_txt2obj(dottedOid, 1));
    return object != nullptr && wanted != nullptr && OBJ_cmp(object, wanted.get()) == 0;
}

// Reads one DER SEQUENCE header at p, within end; on success p is at its content and
// the content's length is returned.
std::optional<long> sequenceHeader(const unsigned char*& p, const unsigned char* end) {
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    const int flags = ASN1_get_object(&p, &length, &tag, &tagClass, end - p);
    if (flags != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE || tagClass != V_ASN1_UNIVERSAL ||
        length > end - p) {
        return std::nullopt;
    }
    return length;
}

bool accepted(int digestNid) {
    // Hashes too weak to vouch for a program are not taken.
    return digestNid == NID_sha256 || digestNid == NID_sha384 || digestNid == NID_sha512;
}

// A signature algorithm either names its hash (ecdsa-with-SHA256, sha1WithRSAEncryption)
// or is a bare key algorithm that leaves the hash to the digest algorithm beside it.
// One that names no hash we know of (PSS, whose hash hides in parameters) is not taken.
bool signatureAlgorithmAccepted(int signatureNid) {
    int digestNid = NID_undef;
    int keyNid = NID_undef;
    if (OBJ_find_sigid_algs(signatureNid, &digestNid, &keyNid) == 1) {
        return accepted(digestNid);
    }
    return signatureNid == NID_rsaEncryption || signatureNid == NID_X9_62_id_ecPublicKey;
}

bool certificateSignatureAccepted(X509* certificate) {
    int digestNid = NID_undef;
    return X509_get_signature_info(certificate, &digestNid, nullptr, nullptr, nullptr) == 1 &&
           accepted(digestNid);
}

} // namespace

X509Handle readPemCertificate(const std::string& path) {
    const ErrorQueueClearer clearer;
    const RegularFileReader file(path);
    std::string text;
    if (file.size() > certificateFileLimit || !file.readAt(0, file.size(), text)) {
        return nullptr;
    }
    const std::unique_ptr<BIO, BioFree> memory(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return memory == nullptr ? nullptr
                             : X509Handle(PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr));
}

std::optional<AuthenticodeSignature> AuthenticodeSignature::decode(std::string_view bytes) {
    const ErrorQueueClearer clearer;
    AuthenticodeSignature signature;
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* p = start;
    signature.message.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    if (signature.message == nullptr) {
        return std::nullopt;
    }
    const std::string_view rest = bytes.substr(static_cast<std::size_t>(p - start));
    if (rest.size() >= 8 || std::any_of(rest.begin(), rest.end(), [](char c) { return c != '\0'; })) {
        return std::nullopt;
    }

    PKCS7* message = signature.message.get();
    if (!PKCS7_type_is_signed(message) || message->d.sign == nullptr ||
        message->d.sign->contents == nullptr || ASN1_INTEGER_get(message->d.sign->version) != 1 ||
        sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(message)) != 1) {
        return std::nullopt;
    }
    const PKCS7* contents = message->d.sign->contents;
    if (!isObject(contents->type, indirectDataContentOid) || contents->d.other == nullptr ||
        contents->d.other->type != V_ASN1_SEQUENCE || contents->d.other->value.sequence == nullptr) {
        return std::nullopt;
    }

    // SpcIndirectDataContent ::= SEQUENCE { data SEQUENCE { type OID, value ANY OPTIONAL },
    //                                       messageDigest DigestInfo }
    const ASN1_STRING* encoded = contents->d.other->value.sequence;
    const unsigned char* cursor = ASN1_STRING_get0_data(encoded);
    const unsigned char* const encodedEnd = cursor + ASN1_STRING_length(encoded);
    const std::optional<long> contentLength = sequenceHeader(cursor, encodedEnd);
    if (!contentLength || cursor + *contentLength != encodedEnd) {
        return std::nullopt;
    }
    signature.signedContent.assign(reinterpret_cast<const char*>(cursor),
                                   static_cast<std::size_t>(*contentLength));

    const std::optional<long> dataLength = sequenceHeader(cursor, encodedEnd);
    if (!dataLength) {
        return std::nullopt;
    }
    const unsigned char* dataType = cursor;
    const std::unique_ptr<ASN1_OBJECT, ObjectFree> type(d2i_ASN1_OBJECT(nullptr, &dataType, *dataLength));
    if (!isObject(type.get(), peImageDataOid)) {
        return std::nullopt;
    }
    cursor += *dataLength;

    const std::unique_ptr<X509_SIG, SignatureInfoFree> digestInfo(
        d2i_X509_SIG(nullptr, &cursor, encodedEnd - cursor));
    if (digestInfo == nullptr || cursor != encodedEnd) {
        return std::nullopt;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
    const ASN1_OBJECT* algorithmObject = nullptr;
    X509_ALGOR_get0(&algorithmObject, nullptr, nullptr, algorithm);
    signature.imageDigestNid = OBJ_obj2nid(algorithmObject);
    signature.signedImageDigest.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                                       static_cast<std::size_t>(ASN1_STRING_length(digest)));
    return signature;
}

bool AuthenticodeSignature::digestAccepted() const {
    return accepted(imageDigestNid);
}

bool AuthenticodeSignature::signerHashesAccepted() const {
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message.get()), 0);
    X509_ALGOR* digestAlgorithm = nullptr;
    X509_ALGOR* signatureAlgorithm = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &digestAlgorithm, &signatureAlgorithm);
    return digestAlgorithm != nullptr && signatureAlgorithm != nullptr &&
           accepted(OBJ_obj2nid(digestAlgorithm->algorithm)) &&
           signatureAlgorithmAccepted(OBJ_obj2nid(signatureAlgorithm->algorithm));
}

bool AuthenticodeSignature::signatureValid() const {
    const ErrorQueueClearer clearer;
    const std::unique_ptr<BIO, BioFree> memory(
        BIO_new_mem_buf(signedContent.data(), static_cast<int>(signedContent.size())));
    // PKCS7_verify copies a memory BIO into one of its own and loses that copy when it
    // cannot set up the digests of a damaged message; a buffering BIO in front keeps it
    // reading ours.
    const std::unique_ptr<BIO, BioFree> content(BIO_new(BIO_f_buffer()));
    if (memory == nullptr || content == nullptr) {
        return false;
    }
    BIO_push(content.get(), memory.get());
    // The chain is checked on its own (signerChainsTo), against the maker's certificate
    // only; here the signature over the content.
    const bool valid =
        PKCS7_verify(message.get(), nullptr, nullptr, content.get(), nullptr, PKCS7_NOVERIFY) == 1;
    BIO_pop(content.get());
    return valid;
}

X509* AuthenticodeSignature::signer() const {
    const std::unique_ptr<STACK_OF(X509), SignerStackFree> signers(
        PKCS7_get0_signers(message.get(), nullptr, 0));
    return signers != nullptr && sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
}

bool AuthenticodeSignature::signerIsForCodeSigning() const {
    const ErrorQueueClearer clearer;
    X509* certificate = signer();
    if (certificate == nullptr) {
        return false;
    }
    const uint32_t extensions = X509_get_extension_flags(certificate);
    if ((extensions & EXFLAG_INVALID) != 0 || (extensions & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) == 0) {
        return false;
    }
    return (extensions & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
}

ChainVerdict AuthenticodeSignature::signerChainsTo(X509* trustAnchor) const {
    const ErrorQueueClearer clearer;
    X509* certificate = signer();
    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    const std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
    if (certificate == nullptr || trustAnchor == nullptr || store == nullptr || context == nullptr ||
        X509_STORE_add_cert(store.get(), trustAnchor) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), certificate, message->d.sign->cert) != 1) {
        return ChainVerdict::Untrusted;
    }
    // The maker's certificate is the one anchor, also when a public authority issued it.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_verify_cert(context.get()) == 1) {
        // The last certificate of the chain is the anchor.
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
        const int length = chain == nullptr ? 0 : sk_X509_num(chain);
        if (length == 0) {
            return ChainVerdict::Untrusted;
        }
        for (int i = 0; i + 1 < length; ++i) {
            if (!certificateSignatureAccepted(sk_X509_value(chain, i))) {
                return ChainVerdict::WeakHash;
            }
        }
        return ChainVerdict::Trusted;
    }
    const int error = X509_STORE_CTX_get_error(context.get());
    return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID
               ? ChainVerdict::OutOfDate
               : ChainVerdict::Untrusted;
}
