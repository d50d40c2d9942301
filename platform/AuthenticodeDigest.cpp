#include "platform/AuthenticodeDigest.h"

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

// Feeds [from, to) of the stream into the hash in bounded chunks.
bool hashRange(std::istream& in, EVP_MD_CTX* context, uint64_t from, uint64_t to) {
    std::array<char, chunkSize> buffer{};
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    for (uint64_t left = to - from; left > 0;) {
        const auto wanted = static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size()));
        in.read(buffer.data(), wanted);
        if (in.gcount() != wanted ||
            EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(wanted)) != 1) {
            return false;
        }
        left -= static_cast<uint64_t>(wanted);
    }
    return true;
}

} // namespace

std::optional<std::string> authenticodeImageDigest(std::istream& in, const PeLayout& layout, int digestNid) {
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (digest == nullptr || context == nullptr || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) {
        return std::nullopt;
    }
    const uint64_t end = layout.hasCertificateTable() ? layout.certificateTableOffset : layout.fileSize;
    if (!hashRange(in, context.get(), 0, layout.checksumOffset) ||
        !hashRange(in, context.get(), layout.checksumOffset + 4, layout.securityEntryOffset) ||
        !hashRange(in, context.get(), layout.securityEntryOffset + 8, end)) {
        return std::nullopt;
    }
    std::string value(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(value.data()), &length) != 1) {
        return std::nullopt;
    }
    value.resize(length);
    return value;
}
