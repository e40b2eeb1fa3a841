#include "objects/pd_byte_source.h"

#include <cstring>

#include "host/moska/moska.h"

uint32_t CPD_MEMORY_SOURCE::read(void* pBuffer, uint32_t n)
{
    uint32_t nPos = m_nFastPos;
    if (nPos >= m_nSize)
        return 0;
    uint32_t nAvail = m_nSize - nPos;
    if (n > nAvail)
        n = nAvail;
    std::memcpy(pBuffer, m_pData + nPos, n);
    seek(nPos + n);
    return n;
}

void CPD_MEMORY_SOURCE::placeHeld()
{
    // The fast fields are read only; the bytes stay the caller's.
    uint8_t* pData = const_cast<uint8_t*>(m_pData);
    m_pFastEnd = pData + m_nSize;
    if (m_nFastPos <= m_nSize) {
        m_pFastBegin = pData;
        m_pFastNext = pData + m_nFastPos;
    } else {
        m_pFastBegin = m_pFastNext = m_pFastEnd;
    }
}

CPD_FILE_SOURCE::CPD_FILE_SOURCE(CFMStreamExcp* pFile)
    : m_pFile(pFile), m_nSize(pFile->GetStreamSize()), m_nWindowPos(0), m_nWindowLen(0)
{
    m_nFastPos = pFile->Tell();
    placeInWindow();
}

void CPD_FILE_SOURCE::placeInWindow()
{
    m_pFastBegin = m_abWindow;
    if (m_nFastPos >= m_nWindowPos && m_nFastPos - m_nWindowPos <= m_nWindowLen) {
        m_pFastNext = m_abWindow + (m_nFastPos - m_nWindowPos);
        m_pFastEnd = m_abWindow + m_nWindowLen;
    } else {
        m_pFastNext = m_pFastEnd = m_abWindow;
    }
}

void CPD_FILE_SOURCE::seek(uint32_t nPos)
{
    m_nFastPos = nPos;
    placeInWindow();
}

bool CPD_FILE_SOURCE::fillAt(uint32_t nPos)
{
    m_nWindowPos = nPos;
    m_nWindowLen = 0;
    if (nPos >= m_nSize)
        return false;
    m_pFile->Seek(static_cast<int32_t>(nPos), CFMStreamExcp::ORIGIN_BEGIN);
    uint32_t nWant = m_nSize - nPos < WINDOW ? m_nSize - nPos : static_cast<uint32_t>(WINDOW);
    while (m_nWindowLen < nWant) {
        uint32_t nGot = m_pFile->Read(m_abWindow + m_nWindowLen, nWant - m_nWindowLen);
        if (nGot == 0)
            break;
        m_nWindowLen += nGot;
    }
    // The data ends before the size the file had when it was opened: it was
    // cut since, and its end is here now for every reader of this source.
    if (m_nWindowLen < nWant)
        m_nSize = nPos + m_nWindowLen;
    return m_nWindowLen > 0;
}

int CPD_FILE_SOURCE::readByteSlow()
{
    // Keep a little of what lies before the position in the window, so that
    // the parser's steps back after a look-ahead stay in memory.
    uint32_t nPos = m_nFastPos;
    uint32_t nStart = nPos >= 64 ? nPos - 64 : 0;
    if (nPos >= m_nSize || !fillAt(nStart)) {
        placeInWindow();
        return -1;
    }
    placeInWindow();
    if (m_pFastNext >= m_pFastEnd)
        return -1;
    ++m_nFastPos;
    return *m_pFastNext++;
}

uint32_t CPD_FILE_SOURCE::read(void* pBuffer, uint32_t n)
{
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t nDone = 0;
    while (nDone < n) {
        int c = readByte();
        if (c < 0)
            break;
        pOut[nDone++] = static_cast<uint8_t>(c);
    }
    return nDone;
}
