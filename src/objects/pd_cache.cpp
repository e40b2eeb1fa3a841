#include "objects/pd_cache.h"

#include <algorithm>
#include <cstring>

#include "api/pd_trace.h"
#include "objects/pd_objstm.h"
#include "objects/pd_parser.h"

#include "objects/pd_security.h"

static PD_POOL s_nodePool(sizeof(PD_CACHE_NODE));

PD_OBJ_CACHE::PD_OBJ_CACHE()
    : m_ppBuckets(nullptr), m_pParser(nullptr), m_pSecuHandler(nullptr), m_pTrailers(nullptr),
      m_nTrailerPos(-1), m_nStartXref(-1), m_nXrefPos(-1), m_nLoadDepth(0), m_bScanning(false),
      m_bRebuilding(false), m_apObjStm{}, m_nRebuildXrefStm(-1)
{
    m_ppBuckets = new PD_CACHE_LINK[BUCKETS];
    for (int i = 0; i < BUCKETS; ++i)
        m_ppBuckets[i].pNext = m_ppBuckets[i].pPrev = &m_ppBuckets[i];
    m_pTrailers = new PD_OBJ_LIST();
}

PD_OBJ_CACHE::~PD_OBJ_CACHE()
{
    delete m_pTrailers;
    m_pTrailers = nullptr;
    for (CPD_OBJECT_STREAM*& pObjStm : m_apObjStm) {
        delete pObjStm;
        pObjStm = nullptr;
    }
    clearCache();
}

void PD_OBJ_CACHE::clearCache()
{
    if (!m_ppBuckets)
        return;
    for (int i = 0; i < BUCKETS; ++i) {
        PD_CACHE_LINK* pHead = &m_ppBuckets[i];
        PD_CACHE_LINK* p = pHead->pNext;
        while (p != pHead) {
            PD_CACHE_NODE* pNode = static_cast<PD_CACHE_NODE*>(p);
            p = p->pNext;
            delete pNode->pObj;
            s_nodePool.give(pNode);
        }
        pHead->pNext = pHead->pPrev = pHead;
    }
    delete[] m_ppBuckets;
    m_ppBuckets = nullptr;
}

PD_CACHE_NODE* PD_OBJ_CACHE::findNode(uint32_t nNum, uint32_t nGen) const
{
    if (!m_ppBuckets)
        return nullptr;
    PD_CACHE_LINK* pHead = &m_ppBuckets[nNum & (BUCKETS - 1)];
    for (PD_CACHE_LINK* p = pHead->pNext; p != pHead; p = p->pNext) {
        PD_CACHE_NODE* pNode = static_cast<PD_CACHE_NODE*>(p);
        if (pNode->nNum == nNum && pNode->nGen == nGen)
            return pNode;
    }
    return nullptr;
}

uint32_t PD_OBJ_CACHE::nodeCount() const
{
    uint32_t n = 0;
    if (!m_ppBuckets)
        return 0;
    for (int i = 0; i < BUCKETS; ++i)
        for (PD_CACHE_LINK* p = m_ppBuckets[i].pNext; p != &m_ppBuckets[i]; p = p->pNext)
            ++n;
    return n;
}

void PD_OBJ_CACHE::moveToFront(PD_CACHE_NODE* pNode)
{
    PD_CACHE_LINK* pHead = &m_ppBuckets[pNode->nNum & (BUCKETS - 1)];
    if (pHead->pNext == pNode)
        return;
    pNode->pPrev->pNext = pNode->pNext;
    pNode->pNext->pPrev = pNode->pPrev;
    pNode->pNext = pHead->pNext;
    pNode->pPrev = pHead;
    pHead->pNext->pPrev = pNode;
    pHead->pNext = pNode;
}

void PD_OBJ_CACHE::addEntry(uint32_t nNum, uint32_t nGen, uint32_t nOffset, uint8_t bType)
{
    if (!m_ppBuckets || findNode(nNum, nGen))
        return;
    PD_CACHE_NODE* pNode = static_cast<PD_CACHE_NODE*>(s_nodePool.take());
    pNode->nNum = nNum;
    pNode->nGen = nGen;
    pNode->nOffset = nOffset;
    pNode->nEnd = nOffset;
    pNode->bType = bType;
    pNode->bState = PD_CACHE_NODE::STATE_RECORDED;
    pNode->pObj = nullptr;
    PD_CACHE_LINK* pHead = &m_ppBuckets[nNum & (BUCKETS - 1)];
    pNode->pNext = pHead->pNext;
    pNode->pPrev = pHead;
    pHead->pNext->pPrev = pNode;
    pHead->pNext = pNode;
}

void PD_OBJ_CACHE::addCompressedEntry(uint32_t nNum, uint32_t nStream, uint32_t nIndex)
{
    if (!m_ppBuckets || findNode(nNum, 0))
        return;
    addEntry(nNum, 0, nStream, PD_ENTRY_COMPRESSED);
    findNode(nNum, 0)->nEnd = nIndex;
}

CPD_OBJ* PD_OBJ_CACHE::takeObject(uint32_t nNum, uint32_t nGen)
{
    PD_CACHE_NODE* pNode = findNode(nNum, nGen);
    if (!pNode || pNode->bType == PD_ENTRY_FREE || pNode->bState != PD_CACHE_NODE::STATE_LOADED)
        return nullptr;
    CPD_OBJ* pObj = pNode->pObj;
    pNode->pObj = nullptr;
    pNode->bState = PD_CACHE_NODE::STATE_RECORDED;
    if (nGen == 0)
        dropObjectStream(nNum);
    return pObj;
}

void PD_OBJ_CACHE::purgeUnloaded()
{
    for (int i = 0; i < BUCKETS; ++i) {
        PD_CACHE_LINK* pHead = &m_ppBuckets[i];
        PD_CACHE_LINK* p = pHead->pNext;
        while (p != pHead) {
            PD_CACHE_NODE* pNode = static_cast<PD_CACHE_NODE*>(p);
            p = p->pNext;
            // A node being loaded further up the call stack must stay.
            if (pNode->bState == PD_CACHE_NODE::STATE_RECORDED) {
                pNode->pPrev->pNext = pNode->pNext;
                pNode->pNext->pPrev = pNode->pPrev;
                s_nodePool.give(pNode);
            }
        }
    }
}

uint32_t PD_OBJ_CACHE::fileSize()
{
    return m_pParser ? m_pParser->source()->size() : 0;
}

void PD_OBJ_CACHE::throwMissing(uint32_t nNum, uint32_t nGen)
{
    PdTrace(PD_TRACE_LEVEL, " --- Velmor look up last throw (couldn't find %u objNum & %u genNum)\n",
            nNum, nGen);
    pdThrowMalformed();
}

// findObjectHeader from the parser's position, through the headers earlier
// searches recorded where they already read the file.
uint32_t PD_OBJ_CACHE::searchForMissing(uint32_t nNum, uint32_t nGen)
{
    // Far beyond real files; a hostile file full of headers falls back to plain reading.
    const uint32_t MAX_SEEN = 1u << 22;
    PD_BYTE_SOURCE* pSource = m_pParser->source();
    if (pSource != m_pSearchSource) {
        m_seenHeaders.clear();
        m_searchedSpans.clear();
        m_nSeenCount = 0;
        m_pSearchSource = pSource;
    }
    uint32_t nPos = m_pParser->tell();
    if (m_nSeenCount >= MAX_SEEN)
        return findObjectHeader(nNum, nGen, nPos);
    const uint64_t nKey = uint64_t(nNum) << 32 | nGen;
    for (;;) {
        auto itNext = m_searchedSpans.upper_bound(nPos);
        if (itNext != m_searchedSpans.begin()) {
            auto itSpan = std::prev(itNext);
            if (nPos < itSpan->second) {
                // Read before: the first recorded header of this object from nPos on.
                auto itSeen = m_seenHeaders.find(nKey);
                if (itSeen != m_seenHeaders.end()) {
                    const std::vector<PD_HEADER_SEEN>& seen = itSeen->second;
                    auto itHeader = std::lower_bound(
                        seen.begin(), seen.end(), nPos,
                        [](const PD_HEADER_SEEN& h, uint32_t n) { return h.nObjPos < n; });
                    if (itHeader != seen.end() && itHeader->nObjPos < itSpan->second) {
                        m_pParser->seek(itHeader->nStart);
                        return itHeader->nStart;
                    }
                }
                nPos = itSpan->second;
                if (nPos >= fileSize()) {
                    m_pParser->seek(nPos);
                    return nPos;
                }
                continue;
            }
        }
        // Not read yet: read up to the next span read before, or the end.
        uint32_t nStop = itNext != m_searchedSpans.end() ? itNext->first : 0xFFFFFFFFu;
        uint32_t nFrom = nPos, nEnd = 0;
        PD_HEADER_FOUND found;
        bool bMatch = false;
        while (nextObjectHeader(nPos, nStop, &found, &nEnd)) {
            nPos = found.nObjPos + 1;
            if (found.nNum < 0 || found.nNum > 0xFFFFFFFFll || found.nGen < 0 || found.nGen > 0xFFFFFFFFll)
                continue;
            uint64_t nFoundKey = uint64_t(found.nNum) << 32 | uint64_t(found.nGen);
            std::vector<PD_HEADER_SEEN>& seen = m_seenHeaders[nFoundKey];
            PD_HEADER_SEEN header{found.nObjPos, found.nStart};
            auto itAt = std::lower_bound(seen.begin(), seen.end(), header.nObjPos,
                                         [](const PD_HEADER_SEEN& h, uint32_t n) { return h.nObjPos < n; });
            seen.insert(itAt, header);
            ++m_nSeenCount;
            if (nFoundKey == nKey) {
                bMatch = true;
                nEnd = nPos;
                break;
            }
        }
        // Join the span read now to its neighbours.
        uint32_t nSpanEnd = nEnd;
        if (itNext != m_searchedSpans.end() && nSpanEnd >= itNext->first) {
            nSpanEnd = std::max(nSpanEnd, itNext->second);
            m_searchedSpans.erase(itNext);
        }
        auto itPrev = m_searchedSpans.lower_bound(nFrom);
        if (itPrev != m_searchedSpans.begin() && std::prev(itPrev)->second >= nFrom)
            std::prev(itPrev)->second = std::max(std::prev(itPrev)->second, nSpanEnd);
        else
            m_searchedSpans[nFrom] = nSpanEnd;
        if (bMatch) {
            m_pParser->seek(found.nStart);
            return found.nStart;
        }
        if (nEnd != nStop) {
            // The end of the file.
            m_pParser->seek(nEnd);
            return nEnd;
        }
        nPos = nStop;
    }
}

// At the parser's position: "num gen obj" for this object?
bool PD_OBJ_CACHE::headerMatches(uint32_t nNum, uint32_t nGen)
{
    // Bytes that do not even parse there mean a wrong offset as much as another
    // object's header does: both send the lookup to the rescan.
    auto nextIntegerIs = [this](uint32_t nValue) {
        CPD_OBJ* pObj = nullptr;
        if (!m_pParser->parse(&pObj, nullptr))
            return false;
        bool bMatch = pObj && pObj->kind() == PD_KIND_INT &&
                      static_cast<uint32_t>(static_cast<CPD_INT*>(pObj)->m_nValue) == nValue;
        delete pObj;
        return bMatch;
    };
    if (!nextIntegerIs(nNum) || !nextIntegerIs(nGen))
        return false;
    char acObj[3];
    return m_pParser->readBytes(acObj, 3) == 3 && std::memcmp(acObj, "obj", 3) == 0;
}

namespace {
// Marks a node as loading for the time of one load, so that an object that
// needs itself while it is parsed (a stream whose Length is its own
// reference) fails instead of recursing without end.
struct LoadGuard {
    PD_CACHE_NODE* pNode;
    uint32_t& nDepth;
    LoadGuard(PD_CACHE_NODE* p, uint32_t& n) : pNode(p), nDepth(n)
    {
        pNode->bState = PD_CACHE_NODE::STATE_LOADING;
        ++nDepth;
    }
    ~LoadGuard()
    {
        --nDepth;
        if (pNode->bState == PD_CACHE_NODE::STATE_LOADING)
            pNode->bState = PD_CACHE_NODE::STATE_RECORDED;
    }
};

struct KeyHolder {
    CPD_OBJECT_KEY* pKey = nullptr;
    ~KeyHolder() { delete pKey; }
};
} // namespace

CPD_OBJ** PD_OBJ_CACHE::lookup(uint32_t nNum, uint32_t nGen)
{
    if (!m_pParser)
        throwMissing(nNum, nGen);
    PD_CACHE_NODE* pNode = findNode(nNum, nGen);
    if (!pNode) {
        uint32_t nSize = fileSize();
        uint32_t nHeader = searchForMissing(nNum, nGen);
        if (nHeader >= nSize)
            throwMissing(nNum, nGen);
        uint32_t nFoundNum = 0, nFoundGen = 0;
        scanObjectAt(nHeader, &nFoundNum, &nFoundGen);
        if (nFoundNum != nNum || nFoundGen != nGen)
            throwMissing(nNum, nGen);
        return searchAfterScan(nNum, nGen);
    }
    if (pNode->bType == PD_ENTRY_FREE) {
        PdTrace(PD_TRACE_LEVEL, " --- Velmor look up throw in 'f' flag (%u, %u)\n", nNum, nGen);
        pdThrowMalformed();
    }
    moveToFront(pNode);
    if (pNode->bState == PD_CACHE_NODE::STATE_LOADED)
        return &pNode->pObj;
    if (pNode->bState == PD_CACHE_NODE::STATE_LOADING || m_nLoadDepth >= MAX_LOAD_DEPTH)
        pdThrowMalformed();
    if (pNode->bType == PD_ENTRY_COMPRESSED) {
        LoadGuard guard(pNode, m_nLoadDepth);
        loadCompressed(pNode);
        return &pNode->pObj;
    }

    bool bHeader;
    {
        LoadGuard guard(pNode, m_nLoadDepth);
        m_pParser->seek(pNode->nOffset);
        bHeader = headerMatches(nNum, nGen);
        if (bHeader) {
            loadNode(pNode);
            return &pNode->pObj;
        }
    }
    return rescanFor(nNum, nGen);
}

// The parser stands just after "obj" of this node's header.
void PD_OBJ_CACHE::loadNode(PD_CACHE_NODE* pNode)
{
    KeyHolder key;
    if (m_pSecuHandler)
        key.pKey = m_pSecuHandler->objectKey(pNode->nNum, pNode->nGen);
    CPD_OBJ* pObj = m_pParser->parseObject(key.pKey);
    pNode->pObj = pObj;
    pNode->bState = PD_CACHE_NODE::STATE_LOADED;
    pNode->nEnd = m_pParser->tell();
    char acEnd[6];
    if (m_pParser->readBytes(acEnd, 6) == 6 && std::memcmp(acEnd, "endobj", 6) == 0)
        pNode->nEnd += 6;
}

CPD_OBJ** PD_OBJ_CACHE::searchAfterScan(uint32_t nNum, uint32_t nGen)
{
    PD_CACHE_NODE* pNode = findNode(nNum, nGen);
    if (!pNode || pNode->bState != PD_CACHE_NODE::STATE_LOADED || pNode->bType == PD_ENTRY_FREE)
        throwMissing(nNum, nGen);
    moveToFront(pNode);
    return &pNode->pObj;
}

// The recorded offset does not hold the object: entries never loaded are not
// trusted any more, and the whole file is scanned again.
CPD_OBJ** PD_OBJ_CACHE::rescanFor(uint32_t nNum, uint32_t nGen)
{
    // A scan already running (this lookup comes from inside it) would only
    // repeat itself; the object is then missing for now.
    if (!m_bScanning) {
        m_bScanning = true;
        try {
            purgeUnloaded();
            uint32_t nSize = fileSize();
            uint32_t nPos = 0;
            uint32_t nFoundNum = 0, nFoundGen = 0;
            while (nPos < nSize)
                nPos = scanObjectAt(nPos, &nFoundNum, &nFoundGen);
        } catch (...) {
            m_bScanning = false;
            throw;
        }
        m_bScanning = false;
    }
    return searchAfterScan(nNum, nGen);
}
