#include "support/Sha1.h"

#include <iomanip>
#include <sstream>
#include <streambuf>

namespace {

constexpr int32_t blockBytes = 64;

// Reads the caller's bytes in place, so feeding a string costs no copy of it.
class ByteViewBuffer : public std::streambuf {
public:
    explicit ByteViewBuffer(const std::string& bytes) {
        char* begin = const_cast<char*>(bytes.data()); // the get area is only read
        setg(begin, begin, begin + bytes.size());
    }
};

constexpr uint32_t rotateLeft(uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
}

// Word t of the message schedule, kept in the sixteen block words (t >= 16).
inline uint32_t nextScheduleWord(uint32_t* w, int t) {
    const uint32_t word = rotateLeft(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    w[t & 15] = word;
    return word;
}

inline uint32_t choose(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline uint32_t parity(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t majority(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (z & (x | y));
}

// One step t of the hash computation with the working variables renamed instead of
// shifted: the caller rotates the roles of a to e from one step to the next.
template <uint32_t (*function)(uint32_t, uint32_t, uint32_t), uint32_t k, bool scheduled>
inline void step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t* w, int t) {
    const uint32_t word = scheduled ? nextScheduleWord(w, t) : w[t];
    e += rotateLeft(a, 5) + function(b, c, d) + k + word;
    b = rotateLeft(b, 30);
}

template <uint32_t (*function)(uint32_t, uint32_t, uint32_t), uint32_t k, bool scheduled>
inline void fiveSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w, int t) {
    step<function, k, scheduled>(a, b, c, d, e, w, t);
    step<function, k, scheduled>(e, a, b, c, d, w, t + 1);
    step<function, k, scheduled>(d, e, a, b, c, w, t + 2);
    step<function, k, scheduled>(c, d, e, a, b, w, t + 3);
    step<function, k, scheduled>(b, c, d, e, a, w, t + 4);
}

} // namespace

Sha1Digest::Sha1Digest() {
    reset();
}

void Sha1Digest::reset() {
    digest[0] = 0x67452301;
    digest[1] = 0xEFCDAB89;
    digest[2] = 0x98BADCFE;
    digest[3] = 0x10325476;
    digest[4] = 0xC3D2E1F0;
    pending.clear();
    blockCount = 0;
}

void Sha1Digest::update(const std::string& bytes) {
    ByteViewBuffer buffer(bytes);
    std::istream in(&buffer);
    updateFromStream(in);
}

void Sha1Digest::updateFromStream(std::istream& in) {
    std::string chunk;
    readChunk(in, chunk, blockBytes - static_cast<int32_t>(pending.size()));
    pending += chunk;
    uint32_t block[16];
    // A read that delivers all it asked for leaves the stream good; the first short
    // one fails it and leaves the last 0 to 63 bytes pending.
    while (!in.fail() && pending.size() == blockBytes) {
        bufferToBlock(pending, block);
        transform(block);
        readChunk(in, pending, blockBytes);
    }
}

std::string Sha1Digest::finalHex() {
    const uint64_t bitLength = (blockCount * blockBytes + pending.size()) * 8;
    pending += static_cast<char>(0x80);
    const bool lengthInSecondBlock = pending.size() > 56;
    pending.resize(blockBytes, '\0');

    uint32_t block[16];
    bufferToBlock(pending, block);
    if (lengthInSecondBlock) {
        transform(block);
        for (int i = 0; i < 14; ++i) {
            block[i] = 0;
        }
    }
    block[14] = static_cast<uint32_t>(bitLength >> 32);
    block[15] = static_cast<uint32_t>(bitLength);
    transform(block);

    std::ostringstream text;
    text << std::hex << std::setfill('0');
    for (uint32_t word : digest) {
        text << std::setw(8) << word;
    }
    reset();
    return text.str();
}

void Sha1Digest::readChunk(std::istream& in, std::string& out, int32_t maxCount) {
    out.resize(static_cast<std::size_t>(maxCount));
    in.read(out.data(), maxCount);
    out.resize(static_cast<std::size_t>(in.gcount()));
}

void Sha1Digest::bufferToBlock(const std::string& bytes, uint32_t block[16]) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (int i = 0; i < 16; ++i) {
        block[i] = (uint32_t{data[4 * i]} << 24) | (uint32_t{data[4 * i + 1]} << 16) |
                   (uint32_t{data[4 * i + 2]} << 8) | uint32_t{data[4 * i + 3]};
    }
}

void Sha1Digest::transform(uint32_t block[16]) {
    uint32_t a = digest[0];
    uint32_t b = digest[1];
    uint32_t c = digest[2];
    uint32_t d = digest[3];
    uint32_t e = digest[4];

    fiveSteps<choose, 0x5A827999, false>(a, b, c, d, e, block, 0);
    fiveSteps<choose, 0x5A827999, false>(a, b, c, d, e, block, 5);
    fiveSteps<choose, 0x5A827999, false>(a, b, c, d, e, block, 10);
    step<choose, 0x5A827999, false>(a, b, c, d, e, block, 15);
    step<choose, 0x5A827999, true>(e, a, b, c, d, block, 16);
    step<choose, 0x5A827999, true>(d, e, a, b, c, block, 17);
    step<choose, 0x5A827999, true>(c, d, e, a, b, block, 18);
    step<choose, 0x5A827999, true>(b, c, d, e, a, block, 19);
    // Unrolled so every schedule index is a constant and the words stay in registers.
#pragma GCC unroll 4
    for (int t = 20; t < 40; t += 5) {
        fiveSteps<parity, 0x6ED9EBA1, true>(a, b, c, d, e, block, t);
    }
#pragma GCC unroll 4
    for (int t = 40; t < 60; t += 5) {
        fiveSteps<majority, 0x8F1BBCDC, true>(a, b, c, d, e, block, t);
    }
#pragma GCC unroll 4
    for (int t = 60; t < 80; t += 5) {
        fiveSteps<parity, 0xCA62C1D6, true>(a, b, c, d, e, block, t);
    }

    digest[0] += a;
    digest[1] += b;
    digest[2] += c;
    digest[3] += d;
    digest[4] += e;
    ++blockCount;
}

std::string sha1Hex(const std::string& bytes) {
    Sha1Digest digest;
    digest.update(bytes);
    return digest.finalHex();
}
