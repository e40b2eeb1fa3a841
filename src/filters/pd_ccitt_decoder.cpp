/*
 * Turns CCITT fax data into packed image rows. Reads drain the current row and call nextRow() when
 * it is used up; that runs the fax decoder, which pulls its input through readSourceByte() from
 * the upstream reader. Both read methods advance the same position, so calls to them can be mixed.
 */
#include "filters/pd_ccitt_decoder.h"

#include <cstring>

#include "velmor/velmor.h"

CPD_CCITT_DECODER::CPD_CCITT_DECODER(const PD_CCITT_PARAMS& params)
    : m_pPos(nullptr), m_pEnd(nullptr),
      m_dwRowLimit(params.nRows > 0 ? static_cast<uint32_t>(params.nRows) : 0), m_dwRowsDone(0),
      m_dwStride(0), m_dwRowBytes(0), m_bInvert(params.bBlackIs1 ? 0 : 1), m_bEnded(0)
{
    // Refuse a width the fax decoder refuses before sizing buffers from it.
    if (params.nColumns < 1 || params.nColumns > CG3G4::MAX_COLUMNS)
        throw static_cast<PdStatus>(CG3G4::G3G4_BAD_PARAMS);
    uint32_t dwColumns = static_cast<uint32_t>(params.nColumns);
    // The stride rounds a row up to whole 32-bit words, the row bytes only to whole bytes: 1700
    // columns give a stride of 216 but 213 bytes to hand out, so the three padding bytes never
    // reach the caller.
    m_dwStride = ((dwColumns + 31) / 32) * 4;
    m_dwRowBytes = (dwColumns + 7) / 8;
    m_pRow.reset(new uint8_t[m_bInvert ? 2 * m_dwStride : m_dwStride]);

    uint32_t dwDamaged = params.nDamagedRowsBeforeError > 0
                             ? static_cast<uint32_t>(params.nDamagedRowsBeforeError)
                             : 0;
    // The callback gets this object as its context. m_pSource is linked only after construction;
    // until then the callback reports the end of the input.
    uint32_t dwStatus = m_decoder.DecodeInit2(&CPD_CCITT_DECODER::readSourceByte, this,
                                              params.nColumns, params.nK, params.bEndOfLine,
                                              params.bEncodedByteAlign, params.bEndOfBlock,
                                              dwDamaged);
    if (dwStatus != 0)
        throw static_cast<PdStatus>(dwStatus);
}

CPD_CCITT_DECODER::~CPD_CCITT_DECODER() {}

uint32_t CPD_CCITT_DECODER::readSourceByte(void* pContext, uint8_t* pBuffer, uint32_t dwSize)
{
    CPD_READER* pReader = static_cast<CPD_READER*>(pContext);
    if (!pReader || !pReader->m_pSource || !pBuffer || dwSize == 0)
        return 0;
    int c = pReader->m_pSource->readByte();
    if (c < 0)
        return 0;
    pBuffer[0] = static_cast<uint8_t>(c);
    return 1;
}

// Decodes the next row into the buffer and points the hand-out range at it;
// false at the end of the data, after a decoding error or at the row limit.
bool CPD_CCITT_DECODER::nextRow()
{
    if (m_bEnded)
        return false;
    if (m_dwRowLimit != 0 && m_dwRowsDone >= m_dwRowLimit)
        return false;
    uint32_t dwStatus = m_decoder.DecodeBuffer(m_pRow.get());
    if (dwStatus == CG3G4::G3G4_END_OF_DATA) {
        m_bEnded = 1;
        return false;
    }
    if (dwStatus != 0)
        return false;
    const uint8_t* pRow = m_pRow.get();
    if (m_bInvert) {
        // The inverted copy goes into the second stride, leaving the decoder's own row as it wrote
        // it. The stride is a multiple of 4, so whole words never run past it.
        uint8_t* pOut = m_pRow.get() + m_dwStride;
        for (uint32_t i = 0; i < m_dwStride; i += 4) {
            uint32_t dwWord;
            std::memcpy(&dwWord, m_pRow.get() + i, 4);
            dwWord = ~dwWord;
            std::memcpy(pOut + i, &dwWord, 4);
        }
        pRow = pOut;
    }
    ++m_dwRowsDone;
    m_pPos = pRow;
    m_pEnd = pRow + m_dwRowBytes;
    return true;
}

int CPD_CCITT_DECODER::readByte()
{
    if (m_pPos == m_pEnd && !nextRow())
        return -1;
    return *m_pPos++;
}

size_t CPD_CCITT_DECODER::readBlock(uint8_t* pBuf, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        if (m_pPos == m_pEnd && !nextRow())
            break;
        // A row holds at least one byte, so each pass makes progress. With 216-byte rows, a
        // request for 500 takes 216, 216 and 68 bytes and leaves 148 for the next read.
        size_t nTake = static_cast<size_t>(m_pEnd - m_pPos);
        if (nTake > n - nDone)
            nTake = n - nDone;
        std::memcpy(pBuf + nDone, m_pPos, nTake);
        m_pPos += nTake;
        nDone += nTake;
    }
    return nDone;
}
