// Times sha1Hex against OpenSSL's SHA-1 over the hashed part of a complete
// firmware image (2,047,872 random bytes) and prints both times and their ratio.
// Run it also with OPENSSL_ia32cap=:~0x20000000 to mask OpenSSL's use of the
// CPU's SHA extensions; the goal is a ratio of at most 2 then.
#include "support/Sha1.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr std::size_t hashedBytes = 2'047'872;
constexpr int rounds = 30;

template <typename Work> double bestMilliseconds(Work work) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

std::string openSslSha1Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
        std::fprintf(stderr, "OpenSSL SHA-1 failed\n");
        std::exit(1);
    }
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace

int main() {
    std::mt19937 generator(2047872);
    std::string bytes(hashedBytes, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }

    std::string ours;
    std::string theirs;
    const double oursMs = bestMilliseconds([&] { ours = sha1Hex(bytes); });
    const double theirsMs = bestMilliseconds([&] { theirs = openSslSha1Hex(bytes); });
    if (ours != theirs) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", ours.c_str(), theirs.c_str());
        return 1;
    }
    const char* capabilities = std::getenv("OPENSSL_ia32cap");
    std::printf("SHA-1 over %zu bytes, best of %d runs (OPENSSL_ia32cap=%s)\n", hashedBytes, rounds,
                capabilities ? capabilities : "unset");
    std::printf("  sha1Hex         %8.3f ms\n", oursMs);
    std::printf("  OpenSSL SHA-1   %8.3f ms\n", theirsMs);
    std::printf("  ratio           %8.2f\n", oursMs / theirsMs);
    return 0;
}
