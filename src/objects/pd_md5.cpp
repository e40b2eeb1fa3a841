/*
 * Computes MD5 digests over input that arrives in pieces of any size. Bytes that do not fill a
 * 64-byte block wait in abBlock, while whole blocks go through transform, which folds each one
 * into the four words of adwState. nBytes counts everything fed in and also gives the fill level
 * of abBlock, so the two must stay in step. Finishing feeds the padding and the length through
 * update as ordinary data, which is why the object needs a reset before it can start another
 * digest.
 */
#include "objects/pd_md5.h"

#include <cstring>

namespace {

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must lie in 1..31, since a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

} // namespace

void PD_MD5::reset()
{
    adwState[0] = 0x67452301;
    adwState[1] = 0xefcdab89;
    adwState[2] = 0x98badcfe;
    adwState[3] = 0x10325476;
    nBytes = 0;
}

void PD_MD5::transform(const uint8_t* p)
{
    uint32_t m[16];
    // Words are built low byte first from single bytes, so neither the host's byte order nor the
    // alignment of p matters.
    for (int k = 0; k < 16; ++k)
        m[k] = uint32_t(p[4 * k]) | uint32_t(p[4 * k + 1]) << 8 | uint32_t(p[4 * k + 2]) << 16 |
               uint32_t(p[4 * k + 3]) << 24;
    uint32_t a = adwState[0], b = adwState[1], c = adwState[2], d = adwState[3];
    for (int k = 0; k < 64; ++k) {
        uint32_t f;
        int g;
        if (k < 16) {
            f = (b & c) | (~b & d);
            g = k;
        } else if (k < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order: here k = 16, 17, 18 gives g = 1, 6,
            // 11.
            g = (5 * k + 1) % 16;
        } else if (k < 48) {
            f = b ^ c ^ d;
            g = (3 * k + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * k) % 16;
        }
        // The four variables change roles each step. t keeps the old d for a, and b is copied to c
        // before b is overwritten.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[k] + m[g], kShift[k]);
        a = t;
    }
    adwState[0] += a;
    adwState[1] += b;
    adwState[2] += c;
    adwState[3] += d;
}

void PD_MD5::update(const void* pData, size_t nLen)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    size_t nFill = size_t(nBytes % 64);
    nBytes += nLen;
    if (nFill) {
        // Takes what completes the block or all there is: with 60 bytes waiting and 10 arriving, 4
        // are taken and 6 go on below.
        size_t nTake = 64 - nFill < nLen ? 64 - nFill : nLen;
        memcpy(abBlock + nFill, p, nTake);
        p += nTake;
        nLen -= nTake;
        if (nFill + nTake < 64)
            return;
        transform(abBlock);
    }
    while (nLen >= 64) {
        transform(p);
        p += 64;
        nLen -= 64;
    }
    // abBlock is free here: it was either empty on entry or has just been transformed.
    if (nLen)
        memcpy(abBlock, p, nLen);
}

void PD_MD5::finish(uint8_t abDigest[16])
{
    // Taken before padding, because update adds the padding to nBytes too.
    uint64_t nBits = nBytes * 8;
    static const uint8_t kPad[64] = {0x80};
    size_t nFill = size_t(nBytes % 64);
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. 3 waiting bytes get 53,
    // while 60 get 60 and spill into a second block. The longest pad, at 56 waiting, is 64 bytes,
    // the size of kPad.
    update(kPad, nFill < 56 ? 56 - nFill : 120 - nFill);
    uint8_t abLen[8];
    for (int k = 0; k < 8; ++k)
        abLen[k] = uint8_t(nBits >> (8 * k));
    update(abLen, 8);
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b)
            abDigest[4 * k + b] = uint8_t(adwState[k] >> (8 * b));
}

void PD_MD5::digest(const void* pData, size_t nLen, uint8_t abDigest[16])
{
    PD_MD5 md5;
    md5.update(pData, nLen);
    md5.finish(abDigest);
}
