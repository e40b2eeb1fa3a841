#pragma once

#include <cstddef>
#include <cstdint>

// The RC4 stream cipher: key schedule over the whole 256-byte state with the
// key repeated, then one keystream byte per data byte.
struct PD_RC4 {
    uint8_t abState[256];
    uint8_t i = 0;
    uint8_t j = 0;

    PD_RC4() {}
    PD_RC4(const uint8_t* pKey, size_t nKeyLen) { setKey(pKey, nKeyLen); }

    void setKey(const uint8_t* pKey, size_t nKeyLen);
    uint8_t nextByte()
    {
        i = uint8_t(i + 1);
        uint8_t a = abState[i];
        j = uint8_t(j + a);
        uint8_t b = abState[j];
        abState[i] = b;
        abState[j] = a;
        return abState[uint8_t(a + b)];
    }
    // Encrypts or decrypts in place (the two are the same).
    void process(uint8_t* pData, size_t nLen)
    {
        for (size_t k = 0; k < nLen; ++k)
            pData[k] ^= nextByte();
    }
};
