/*
 * Decrypts upstream data by XOR with the RC4 key stream, by byte, by block or ahead of need. The
 * three paths share m_rc4, so each must advance it by exactly the bytes it delivers.
 */
#include "filters/pd_rc4_decoder.h"

CPD_RC4_DECODER::CPD_RC4_DECODER(const uint8_t* pKey, size_t nKeyLen) : m_rc4(pKey, nKeyLen)
{
    m_pfnState = stateFn(&CPD_RC4_DECODER::stateData);
}

int CPD_RC4_DECODER::stateData()
{
    int c = readSource();
    if (c < 0) {
        m_pfnState = &CPD_READER::atEnd;
        return -1;
    }
    return c ^ m_rc4.nextByte();
}

size_t CPD_RC4_DECODER::readAhead(uint8_t* pBuf, size_t n)
{
    // Early bytes only when upstream gives its own early.
    if (m_pfnState != stateFn(&CPD_RC4_DECODER::stateData) || !m_pSource)
        return 0;
    // Zero may just mean that nothing is given early, so the state does not move to atEnd.
    size_t nGot = m_pSource->readAhead(pBuf, n);
    m_rc4.process(pBuf, nGot);
    return nGot;
}

size_t CPD_RC4_DECODER::readBlock(uint8_t* pBuf, size_t n)
{
    if (m_pfnState != stateFn(&CPD_RC4_DECODER::stateData))
        return 0;
    size_t nGot = m_pSource ? m_pSource->readBlock(pBuf, n) : 0;
    m_rc4.process(pBuf, nGot);
    if (nGot < n)
        m_pfnState = &CPD_READER::atEnd;
    return nGot;
}
