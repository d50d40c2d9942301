// SHA-1 (FIPS 180-4) over bytes fed in pieces, handed out as 40 lowercase hex digits.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

class Sha1Digest {
public:
    Sha1Digest();

    // Feeds the bytes; successive calls continue one message.
    void update(const std::string& bytes);
    // Feeds every byte the stream still delivers (unformatted reads).
    void updateFromStream(std::istream& in);
    // Completes the digest of everything fed since the last reset, returns it as
    // 40 lowercase hexadecimal digits and starts a new message.
    std::string finalHex();

private:
    static void readChunk(std::istream& in, std::string& out, int32_t maxCount);
    static void bufferToBlock(const std::string& bytes, uint32_t block[16]);
    void transform(uint32_t block[16]);
    void reset();

    uint32_t digest[5];
    std::string pending;
    uint64_t blockCount;
};

// The SHA-1 digest of any bytes as 40 lowercase hexadecimal digits.
std::string sha1Hex(const std::string& bytes);
