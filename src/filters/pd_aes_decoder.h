#pragma once

#include <cstdint>
#include <memory>

#include "filters/pd_reader.h"
#include "objects/pd_crypto.h"

// Undoes the AES encryption of one object's stream data: its first 16 bytes
// are the initialisation vector, the rest blocks in cipher-block chaining
// mode whose last one carries the padding. A length that is no multiple of 16
// ends the data with the last whole block, a wrong padding leaves the last
// block whole, and data shorter than the vector is empty: what decrypts
// stands, nothing throws.
class CPD_AES_DECODER : public CPD_READER {
public:
    // nKeyLength 16 (AES-128) or 32 (AES-256).
    CPD_AES_DECODER(const uint8_t* pKey, uint32_t nKeyLength);

    int readByte() override
    {
        if (m_nPos < m_nEnd || refill(false))
            return m_abOut[m_nPos++];
        return -1;
    }
    size_t readBlock(uint8_t* pBuf, size_t n) override { return take(pBuf, n, false); }
    // Early bytes when upstream gives its own early.
    size_t readAhead(uint8_t* pBuf, size_t n) override { return take(pBuf, n, true); }

private:
    enum { BLOCK = PD_AES_CBC_DECRYPTER::BLOCK, CHUNK = 4096 };
    size_t take(uint8_t* pBuf, size_t n, bool bAhead);
    // Decrypts the next chunk into m_abOut; false at the end of the data (or,
    // with bAhead, when upstream gives nothing early).
    bool refill(bool bAhead);
    size_t readSourceBlock(uint8_t* pBuf, size_t n, bool bAhead);

    uint8_t m_abKey[32];
    uint32_t m_nKeyLength;
    std::unique_ptr<PD_AES_CBC_DECRYPTER> m_pCipher; // made once the vector is read
    bool m_bEnded = false;
    bool m_bPending = false;  // the last block decrypted, held back: it may carry the padding
    uint8_t m_abPending[BLOCK];
    uint8_t m_abIn[CHUNK];
    uint8_t m_abOut[CHUNK + BLOCK];
    uint32_t m_nPos = 0;
    uint32_t m_nEnd = 0;
};
