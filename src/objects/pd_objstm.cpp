#include "objects/pd_objstm.h"

#include <cstring>
#include <utility>

#include "objects/pd_parser.h"
#include "objects/pd_stream_base.h"

namespace {

// A non-negative decimal integer of at most 32 bits at pData[*pPos], after
// white bytes, that ends before nEnd; false when there is none. nSize is the
// size of the data: a number cut by nEnd is no number.
bool scanUnsigned(const uint8_t* pData, uint32_t nEnd, uint32_t nSize, uint32_t* pPos, uint32_t* pValue)
{
    uint32_t i = *pPos;
    while (i < nEnd && CPD_PARSER::isWhite(pData[i]))
        ++i;
    if (i >= nEnd || pData[i] < '0' || pData[i] > '9')
        return false;
    uint64_t nValue = 0;
    while (i < nEnd && pData[i] >= '0' && pData[i] <= '9') {
        nValue = nValue * 10 + uint32_t(pData[i] - '0');
        if (nValue > 0xFFFFFFFFu)
            return false;
        ++i;
    }
    // The number must end at a separator, not run into other bytes.
    if (i < nSize && !CPD_PARSER::isWhite(pData[i]) && !CPD_PARSER::isDelim(pData[i]))
        return false;
    *pPos = i;
    *pValue = static_cast<uint32_t>(nValue);
    return true;
}

// The integer value of a dictionary entry, or -1 when it is absent, not an
// integer, negative or cannot be resolved.
int64_t intEntry(CPD_DICT* pDict, const char* szKey)
{
    if (!pDict)
        return -1;
    try {
        CPD_INT* pInt = tryAs<CPD_INT>(pDict->getKey(szKey));
        return pInt && pInt->m_nValue >= 0 ? pInt->m_nValue : -1;
    } catch (int) {
        return -1;
    }
}

} // namespace

void CPD_OBJECT_STREAM::load(uint32_t nNum, CPD_STREAM_BASE* pStream)
{
    m_nNum = nNum;
    m_bUsable = false;
    m_pairs.clear();
    m_data.clear();
    CPD_DICT* pDict = pStream->dict();
    int64_t nCount = intEntry(pDict, "N");
    int64_t nFirst = intEntry(pDict, "First");
    m_nExtends = -1;
    if (pDict) {
        CPD_OBJ* pExtends = pDict->getKey("Extends");
        if (pExtends && pExtends->kind() == PD_KIND_REF)
            m_nExtends = static_cast<int32_t>(static_cast<CPD_REF*>(pExtends)->m_nNum);
    }

    std::unique_ptr<CPD_DATA_READER> pReader = pStream->openData();
    if (pReader) {
        uint8_t abBuf[4096];
        while (m_data.count() < MAX_DATA) {
            uint32_t nWant = MAX_DATA - m_data.count();
            if (nWant > sizeof(abBuf))
                nWant = sizeof(abBuf);
            uint32_t nGot = static_cast<uint32_t>(pReader->readBlock(abBuf, nWant));
            if (nGot)
                std::memcpy(m_data.append(nGot), abBuf, nGot);
            if (nGot < nWant)
                break;
        }
        pReader.reset();
    }

    if (nCount < 0 || nFirst < 0 || nFirst > m_data.count())
        return;
    m_nFirst = static_cast<uint32_t>(nFirst);
    // Every pair must lie before First: pairs that run into it mean First is
    // wrong, and no member offset can be trusted.
    uint32_t nPos = 0;
    for (int64_t i = 0; i < nCount; ++i) {
        uint32_t nObj = 0, nOffset = 0;
        if (!scanUnsigned(m_data.items(), m_nFirst, m_data.count(), &nPos, &nObj) ||
            !scanUnsigned(m_data.items(), m_nFirst, m_data.count(), &nPos, &nOffset)) {
            m_pairs.clear();
            return;
        }
        uint32_t* pPair = m_pairs.append(2);
        pPair[0] = nObj;
        pPair[1] = nOffset;
    }
    m_bUsable = true;
}

int32_t CPD_OBJECT_STREAM::findMember(uint32_t nNum, uint32_t nIndexHint) const
{
    uint32_t nCount = memberCount();
    if (nIndexHint < nCount && memberNumber(nIndexHint) == nNum)
        return static_cast<int32_t>(nIndexHint);
    for (uint32_t i = 0; i < nCount; ++i)
        if (memberNumber(i) == nNum)
            return static_cast<int32_t>(i);
    return -1;
}

CPD_OBJ* CPD_OBJECT_STREAM::parseMember(PD_OBJ_CACHE* pDoc, uint32_t i) const
{
    if (i >= memberCount())
        pdThrowMalformed();
    uint64_t nStart = uint64_t(m_nFirst) + m_pairs[2 * i + 1];
    uint64_t nEnd = m_data.count();
    if (i + 1 < memberCount()) {
        uint64_t nNext = uint64_t(m_nFirst) + m_pairs[2 * i + 3];
        if (nNext > nStart && nNext < nEnd)
            nEnd = nNext;
    }
    if (nStart >= nEnd)
        pdThrowMalformed();
    // Parse a copy: a lookup made while parsing may drop this stream's data.
    uint32_t nLength = static_cast<uint32_t>(nEnd - nStart);
    PD_LIST<uint8_t> bytes;
    std::memcpy(bytes.append(nLength), m_data.items() + nStart, nLength);
    CPD_PARSER parser(pDoc, new CPD_MEMORY_SOURCE(bytes.items(), nLength), nullptr);
    CPD_OBJ* pObj = parser.parseObject(nullptr);
    if (pObj && pObj->kind() == PD_KIND_STREAM) {
        // Streams cannot be compressed objects: their data offset would point
        // into the decoded bytes, not the file.
        delete pObj;
        pdThrowMalformed();
    }
    return pObj;
}

CPD_OBJECT_STREAM* CPD_OBJSTM_CACHE::find(uint32_t nNum)
{
    for (uint32_t i = 0; i < SIZE; ++i) {
        if (m_apStreams[i] && m_apStreams[i]->m_nNum == nNum) {
            std::unique_ptr<CPD_OBJECT_STREAM> p = std::move(m_apStreams[i]);
            for (uint32_t k = i; k > 0; --k)
                m_apStreams[k] = std::move(m_apStreams[k - 1]);
            m_apStreams[0] = std::move(p);
            return m_apStreams[0].get();
        }
    }
    return nullptr;
}

CPD_OBJECT_STREAM* CPD_OBJSTM_CACHE::add(std::unique_ptr<CPD_OBJECT_STREAM> pStream)
{
    m_apStreams[SIZE - 1].reset();
    for (uint32_t k = SIZE - 1; k > 0; --k)
        m_apStreams[k] = std::move(m_apStreams[k - 1]);
    m_apStreams[0] = std::move(pStream);
    return m_apStreams[0].get();
}

void CPD_OBJSTM_CACHE::drop(uint32_t nNum)
{
    for (uint32_t i = 0; i < SIZE; ++i) {
        if (m_apStreams[i] && m_apStreams[i]->m_nNum == nNum) {
            m_apStreams[i].reset();
            for (uint32_t k = i; k + 1 < SIZE; ++k)
                m_apStreams[k] = std::move(m_apStreams[k + 1]);
            return;
        }
    }
}

void CPD_OBJSTM_CACHE::clear()
{
    for (std::unique_ptr<CPD_OBJECT_STREAM>& p : m_apStreams)
        p.reset();
}
