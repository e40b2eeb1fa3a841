#include "filters/pd_content_source.h"

#include <algorithm>
#include <cstring>

#include "filters/pd_decode_budget.h"
#include "filters/pd_stream.h"
#include "objects/pd_obj.h"

// Positions are 32-bit: content that decodes beyond that cannot be addressed
// and ends the page as an error instead of wrapping around.
static const uint32_t MAX_POSITION = 0xFFFFFF00u;

CPD_CONTENT_SOURCE::CPD_CONTENT_SOURCE(CPD_OBJ* pStream, PD_DECODE_BUDGET* pBudget)
    : m_pStream(pStream), m_pBudget(pBudget)
{
    resetWindow(0);
    m_pReader = openStream(pStream);
}

CPD_CONTENT_SOURCE::~CPD_CONTENT_SOURCE()
{
    closeStream();
}

std::unique_ptr<CPD_READER> CPD_CONTENT_SOURCE::openStream(CPD_OBJ* pValue)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (!pObj || pObj->kind() != PD_KIND_STREAM)
        return nullptr;
    return std::unique_ptr<CPD_READER>(openReader(static_cast<CPD_STREAM*>(pObj), m_pBudget));
}

void CPD_CONTENT_SOURCE::closeStream()
{
    m_pReader.reset();
}

void CPD_CONTENT_SOURCE::resetWindow(uint32_t nPos)
{
    m_pFastNext = m_pFastEnd = m_pFastBegin = m_abWindow + WINDOW;
    m_nFastPos = nPos;
}

uint32_t CPD_CONTENT_SOURCE::refill(uint8_t* pBuffer, uint32_t n)
{
    return readBytes(m_pReader.get(), pBuffer, n);
}

void CPD_CONTENT_SOURCE::rewind(uint32_t)
{
    closeStream();
    m_pReader = openStream(m_pStream);
    resetWindow(0);
}

// Drops the oldest half of the window (or more for a larger request) to make
// room at the end and refills it. Only called while the data has not ended.
void CPD_CONTENT_SOURCE::shiftAndRefill(uint32_t nWanted)
{
    if (m_nFastPos > MAX_POSITION)
        pdThrowMalformed();
    uint32_t nRemaining = static_cast<uint32_t>(m_pFastEnd - m_pFastNext);
    uint32_t nConsumed = static_cast<uint32_t>(m_pFastNext - m_abWindow);
    uint32_t nDrop = std::max<uint32_t>(HALF, nWanted - nRemaining);
    nDrop = std::min(nDrop, nConsumed);
    std::memmove(m_abWindow, m_abWindow + nDrop, WINDOW - nDrop);
    m_pFastNext -= nDrop;
    m_pFastEnd -= nDrop;
    m_pFastBegin = m_pFastBegin - m_abWindow >= nDrop ? m_pFastBegin - nDrop : m_abWindow;
    m_pFastEnd += refill(m_pFastEnd, nDrop);
}

uint32_t CPD_CONTENT_SOURCE::read(void* pBuffer, uint32_t n)
{
    if (n > MAX_READ)
        pdThrowMalformed();
    if (n > static_cast<uint32_t>(m_pFastEnd - m_pFastNext) && m_pFastEnd == m_abWindow + WINDOW)
        shiftAndRefill(n);
    uint32_t nCopy = std::min(n, static_cast<uint32_t>(m_pFastEnd - m_pFastNext));
    // One byte (readByte's read, inlined) without the copy call: the branch
    // on n also keeps GCC at -O3 from warning about a copy into one byte.
    if (n == 1) {
        if (nCopy)
            *static_cast<uint8_t*>(pBuffer) = *m_pFastNext;
    } else if (nCopy) {
        std::memcpy(pBuffer, m_pFastNext, nCopy);
    }
    m_pFastNext += nCopy;
    m_nFastPos += nCopy;
    return nCopy;
}

void CPD_CONTENT_SOURCE::skipFar(int32_t nDelta)
{
    int64_t nTarget = static_cast<int64_t>(m_nFastPos) + nDelta;
    if (nTarget < 0 || nTarget > 0xFFFFFFFFll)
        pdThrowMalformed();
    seek(static_cast<uint32_t>(nTarget));
}

void CPD_CONTENT_SOURCE::seek(uint32_t nTarget)
{
    // The window holds the absolute positions [nFirst, nLast].
    uint32_t nFirst = m_nFastPos - static_cast<uint32_t>(m_pFastNext - m_pFastBegin);
    uint32_t nLast = m_nFastPos + static_cast<uint32_t>(m_pFastEnd - m_pFastNext);
    if (nTarget >= nFirst && nTarget <= nLast) {
        m_pFastNext = m_pFastBegin + (nTarget - nFirst);
        m_nFastPos = nTarget;
    } else if (nTarget < nFirst) {
        seekBefore(nTarget);
    } else {
        seekForward(nTarget);
    }
}

void CPD_CONTENT_SOURCE::seekBefore(uint32_t nTarget)
{
    // A spent budget gives nothing to decode again: the data ends at the
    // target, so that the content read so far stands.
    if (m_pBudget && m_pBudget->bSpent) {
        closeStream();
        resetWindow(nTarget);
        return;
    }
    rewind(nTarget);
    if (nTarget < m_nFastPos) // the restarted data begins after the target
        pdThrowMalformed();
    m_pFastNext = m_pFastBegin = m_abWindow;
    m_pFastEnd = m_abWindow + refill(m_abWindow, WINDOW);
    if (nTarget - m_nFastPos <= static_cast<uint32_t>(m_pFastEnd - m_pFastNext)) {
        m_pFastNext += nTarget - m_nFastPos;
        m_nFastPos = nTarget;
    } else {
        seekForward(nTarget);
    }
}

// Reads forward, discarding, so that up to HALF bytes before the target stay
// in the window. The end of the data before the target throws 0.
void CPD_CONTENT_SOURCE::seekForward(uint32_t nTarget)
{
    uint8_t abDiscard[MAX_READ];
    while (m_nFastPos < nTarget) {
        uint32_t nStep = std::min<uint32_t>(MAX_READ, nTarget - m_nFastPos);
        if (read(abDiscard, nStep) == 0)
            pdThrowMalformed();
    }
}

CPD_CONTENT_ARRAY_SOURCE::CPD_CONTENT_ARRAY_SOURCE(CPD_ARRAY* pArray, PD_DECODE_BUDGET* pBudget)
    : CPD_CONTENT_SOURCE(nullptr, pBudget), m_nIndex(0), m_nCount(pArray->count()), m_nDecoded(0)
{
    m_pStream = pArray;
    if (m_nCount == 0)
        return; // no streams: a source without data
    m_pnStarts.reset(new uint32_t[m_nCount]);
    m_pnStarts[0] = 0;
    for (uint32_t i = 1; i < m_nCount; ++i)
        m_pnStarts[i] = UNKNOWN;
    openElement(0); // an element that cannot be resolved fails the source
}

CPD_CONTENT_ARRAY_SOURCE::~CPD_CONTENT_ARRAY_SOURCE() {}

void CPD_CONTENT_ARRAY_SOURCE::openElement(uint32_t nIndex)
{
    closeStream();
    m_nIndex = nIndex;
    m_pReader = openStream(static_cast<CPD_ARRAY*>(m_pStream)->at(nIndex));
}

void CPD_CONTENT_ARRAY_SOURCE::rewind(uint32_t nTarget)
{
    closeStream();
    for (uint32_t i = m_nCount; i-- > 0;) {
        if (m_pnStarts[i] != UNKNOWN && m_pnStarts[i] <= nTarget) {
            openElement(i);
            m_nDecoded = m_pnStarts[i];
            resetWindow(m_nDecoded);
            return;
        }
    }
    m_nDecoded = 0;
    resetWindow(0);
}

// Fills from the current element and moves on to the next one when it ends:
// the streams are joined with nothing between them.
uint32_t CPD_CONTENT_ARRAY_SOURCE::refill(uint8_t* pBuffer, uint32_t n)
{
    uint32_t nGot = 0;
    while (m_nCount > 0) {
        uint32_t nRead = readBytes(m_pReader.get(), pBuffer + nGot, n - nGot);
        nGot += nRead;
        m_nDecoded += nRead;
        if (nGot == n)
            break;
        if (m_nIndex + 1 >= m_nCount) {
            closeStream(); // the last element has ended: never read it again
            break;
        }
        m_pnStarts[m_nIndex + 1] = m_nDecoded;
        openElement(m_nIndex + 1);
    }
    return nGot;
}
