/*
 * Computes a PE file's image digest by feeding it to the hash OpenSSL knows by the given id, in
 * three byte ranges. The ranges skip the 4 bytes at checksumOffset and the 8 at
 * securityEntryOffset, and they stop at the certificate table, or at the file's end when there is
 * none.
 */
#include "platform/signatures/AuthenticodeDigest.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Feeds [from, to) of the file into the hash in bounded chunks.
bool hashRange(const RegularFileReader& file, EVP_MD_CTX* context, uint64_t from, uint64_t to) {
    // The fixed 64 KiB buffer keeps memory use the same whatever the file's size; an empty range
    // (from >= to) hashes nothing.
    std::array<char, chunkSize> buffer{};
    for (uint64_t at = from; at < to;) {
        const uint64_t wanted = std::min<uint64_t>(to - at, buffer.size());
        if (!file.readAt(at, wanted, buffer.data()) ||
            EVP_DigestUpdate(context, buffer.data(), wanted) != 1) {
            return false;
        }
        at += wanted;
    }
    return true;
}

} // namespace

std::optional<std::string> authenticodeImageDigest(const RegularFileReader& file, const PeLayout& layout,
                                                   int digestNid) {
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (digest == nullptr || context == nullptr || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) {
        return std::nullopt;
    }
    const uint64_t end = layout.hasCertificateTable() ? layout.certificateTableOffset : layout.fileSize;
    if (!hashRange(file, context.get(), 0, layout.checksumOffset) ||
        !hashRange(file, context.get(), layout.checksumOffset + 4, layout.securityEntryOffset) ||
        !hashRange(file, context.get(), layout.securityEntryOffset + 8, end)) {
        return std::nullopt;
    }
    // Sized for the largest digest OpenSSL produces, then cut to the length reported, for example
    // 32 bytes for SHA-256.
    std::string value(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(value.data()), &length) != 1) {
        return std::nullopt;
    }
    value.resize(length);
    return value;
}
