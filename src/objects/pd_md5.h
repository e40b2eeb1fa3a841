#pragma once

#include <cstddef>
#include <cstdint>

// MD5 message digest: feed bytes with update, then take the 16-byte digest
// with finish. A finished digest must be reset before it is used again.
struct PD_MD5 {
    uint32_t adwState[4];
    uint64_t nBytes;
    uint8_t abBlock[64];

    PD_MD5() { reset(); }
    void reset();
    void update(const void* pData, size_t nLen);
    void finish(uint8_t abDigest[16]);

    // One-shot digest of a buffer.
    static void digest(const void* pData, size_t nLen, uint8_t abDigest[16]);

private:
    void transform(const uint8_t* pBlock);
};
