/*
 * Decrypts a stream chunk by chunk into m_abOut, from which all three read methods hand out the
 * bytes between m_nPos and m_nEnd. refill runs when these are used up; its first successful call
 * reads the vector and makes the cipher, which then serves every later chunk.
 */
#include "filters/pd_aes_decoder.h"

#include <cstring>

// Any length other than 32 counts as 16, and pKey must hold that many bytes.
CPD_AES_DECODER::CPD_AES_DECODER(const uint8_t* pKey, uint32_t nKeyLength)
    : m_nKeyLength(nKeyLength == 32 ? 32 : 16)
{
    std::memcpy(m_abKey, pKey, m_nKeyLength);
}

size_t CPD_AES_DECODER::readSourceBlock(uint8_t* pBuf, size_t n, bool bAhead)
{
    if (!m_pSource)
        return 0;
    return bAhead ? m_pSource->readAhead(pBuf, n) : m_pSource->readBlock(pBuf, n);
}

bool CPD_AES_DECODER::refill(bool bAhead)
{
    m_nPos = m_nEnd = 0;
    if (m_bEnded)
        return false;
    if (!m_pCipher) {
        uint8_t abIv[BLOCK];
        size_t nIv = readSourceBlock(abIv, BLOCK, bAhead);
        if (nIv == 0 && bAhead)
            return false; // nothing early: the caller reads on through readBlock
        if (nIv < BLOCK) {
            m_bEnded = true;
            return false;
        }
        m_pCipher.reset(new PD_AES_CBC_DECRYPTER(m_abKey, m_nKeyLength, abIv));
    }
    size_t nGot = readSourceBlock(m_abIn, CHUNK, bAhead);
    if (nGot == 0 && bAhead && !m_bPending)
        return false;
    // Upstream stops short only at the end of its data.
    bool bLast = nGot < CHUNK;
    // Rounds down to whole blocks: 100 bytes give 96, and the last 4 are dropped.
    size_t nWhole = nGot & ~size_t(BLOCK - 1);
    m_pCipher->decrypt(m_abIn, nWhole);
    uint32_t nTotal = 0;
    if (m_bPending) {
        std::memcpy(m_abOut, m_abPending, BLOCK);
        nTotal = BLOCK;
    }
    std::memcpy(m_abOut + nTotal, m_abIn, nWhole);
    nTotal += uint32_t(nWhole);
    m_bPending = false;
    if (bLast) {
        m_bEnded = true;
        if (nTotal) {
            // A last byte of 4 removes 4 bytes only if the last four are all 4. nTotal is at least
            // one block here, so the check stays inside the buffer.
            uint32_t nPad = m_abOut[nTotal - 1];
            bool bPadded = nPad >= 1 && nPad <= BLOCK;
            for (uint32_t i = 1; bPadded && i <= nPad; ++i)
                bPadded = m_abOut[nTotal - i] == nPad;
            if (bPadded)
                nTotal -= nPad;
        }
    } else {
        // More data may follow, so the last block waits: the first full chunk hands out 4080
        // bytes, later ones 4096 of 4112.
        nTotal -= BLOCK;
        std::memcpy(m_abPending, m_abOut + nTotal, BLOCK);
        m_bPending = true;
    }
    m_nEnd = nTotal;
    return m_nEnd > 0 || (!m_bEnded && refill(bAhead));
}

size_t CPD_AES_DECODER::take(uint8_t* pBuf, size_t n, bool bAhead)
{
    size_t nDone = 0;
    while (nDone < n) {
        if (m_nPos == m_nEnd && !refill(bAhead))
            break;
        size_t nCopy = m_nEnd - m_nPos;
        if (nCopy > n - nDone)
            nCopy = n - nDone;
        std::memcpy(pBuf + nDone, m_abOut + m_nPos, nCopy);
        m_nPos += uint32_t(nCopy);
        nDone += nCopy;
    }
    return nDone;
}
