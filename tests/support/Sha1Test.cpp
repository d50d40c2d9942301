#include "support/Sha1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string referenceSha1(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string randomBytes(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(byte(generator));
    }
    return bytes;
}

bool isLowercaseHex40(const std::string& text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct KnownDigest {
    const char* name;
    std::string message;
    const char* digest;
};

class Sha1KnownDigestTest : public ::testing::TestWithParam<KnownDigest> {};

TEST_P(Sha1KnownDigestTest, MatchesThePublishedDigest) {
    EXPECT_EQ(sha1Hex(GetParam().message), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    StandardVectors, Sha1KnownDigestTest,
    ::testing::Values(
        KnownDigest{"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        KnownDigest{"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        KnownDigest{"FiftySixBytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        KnownDigest{
            "HundredTwelveBytes",
            "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
            "nopqrsmnopqrstnopqrstu",
            "a49b2446a02c645bf419f995b67091253a04a259"},
        KnownDigest{"MillionA", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sha1Test, EveryByteValueHashesLikeAnyOther) {
    std::string all;
    for (int value = 0; value < 256; ++value) {
        const std::string single(1, static_cast<char>(value));
        EXPECT_EQ(sha1Hex(single), referenceSha1(single)) << "byte " << value;
        all += single;
    }
    EXPECT_EQ(sha1Hex(all), referenceSha1(all));
    EXPECT_EQ(sha1Hex(std::string(100, '\0')), referenceSha1(std::string(100, '\0')));
}

// Every length up to several blocks covers each padding case (55 pending bytes,
// 56 to 63, a whole block) and many digest words with leading zero digits.
TEST(Sha1Test, RandomInputsOfManyLengthsMatchOpenSsl) {
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 300; ++length) {
        lengths.push_back(length);
    }
    for (std::size_t length : {1000u, 4095u, 4096u, 4097u, 65599u, 2047872u}) {
        lengths.push_back(length);
    }
    for (std::size_t length : lengths) {
        const std::string bytes = randomBytes(length, static_cast<unsigned>(length) + 1);
        const std::string digest = sha1Hex(bytes);
        EXPECT_TRUE(isLowercaseHex40(digest)) << digest;
        EXPECT_EQ(digest, referenceSha1(bytes)) << "length " << length;
    }
}

TEST(Sha1Test, SplittingTheInputAnywhereGivesTheSameDigest) {
    const std::string bytes = randomBytes(150, 7);
    const std::string expected = referenceSha1(bytes);
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
        for (std::size_t second = first; second <= bytes.size(); ++second) {
            Sha1Digest digest;
            digest.update(bytes.substr(0, first));
            digest.update(bytes.substr(first, second - first));
            digest.update(bytes.substr(second));
            ASSERT_EQ(digest.finalHex(), expected) << "split at " << first << " and " << second;
        }
    }
}

TEST(Sha1Test, StreamsAndStringsFeedOneMessage) {
    const std::string bytes = randomBytes(1000, 11);
    Sha1Digest digest;
    digest.update(bytes.substr(0, 70));
    std::istringstream middle(bytes.substr(70, 500));
    digest.updateFromStream(middle);
    EXPECT_TRUE(middle.eof());
    digest.update(bytes.substr(570));
    EXPECT_EQ(digest.finalHex(), referenceSha1(bytes));
}

TEST(Sha1Test, FailedStreamFeedsNothing) {
    Sha1Digest digest;
    digest.update("ab");
    std::istringstream failed("ignored");
    failed.setstate(std::ios::failbit);
    digest.updateFromStream(failed);
    std::istringstream empty("");
    digest.updateFromStream(empty);
    digest.update("c");
    EXPECT_EQ(digest.finalHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Test, CompletionStartsANewMessage) {
    Sha1Digest digest;
    digest.update(std::string(100, 'x'));
    EXPECT_EQ(digest.finalHex(), referenceSha1(std::string(100, 'x')));
    EXPECT_EQ(digest.finalHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    digest.update("abc");
    EXPECT_EQ(digest.finalHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

} // namespace
