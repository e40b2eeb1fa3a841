#include "objects/pd_cache.h"

#include <cstring>

#include "api/pd_trace.h"
#include "objects/pd_objstm.h"
#include "objects/pd_parser.h"
#include "objects/pd_security.h"
#include "objects/pd_stream_base.h"

static PD_POOL s_nodePool(sizeof(PD_CACHE_NODE));

PD_OBJ_CACHE::PD_OBJ_CACHE() : m_ppBuckets(new PD_CACHE_LINK[BUCKETS]), m_xref(*this), m_rebuilder(*this)
{
    for (int i = 0; i < BUCKETS; ++i)
        m_ppBuckets[i].pNext = m_ppBuckets[i].pPrev = &m_ppBuckets[i];
}

PD_OBJ_CACHE::~PD_OBJ_CACHE()
{
    m_trailers.clear();
    m_objectStreams.clear();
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
    m_ppBuckets.reset();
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
} // namespace

CPD_OBJ** PD_OBJ_CACHE::lookup(uint32_t nNum, uint32_t nGen)
{
    if (!m_pParser)
        throwMissing(nNum, nGen);
    PD_CACHE_NODE* pNode = findNode(nNum, nGen);
    if (!pNode) {
        uint32_t nSize = fileSize();
        uint32_t nHeader = m_rebuilder.searchForMissing(nNum, nGen);
        if (nHeader >= nSize)
            throwMissing(nNum, nGen);
        uint32_t nFoundNum = 0, nFoundGen = 0;
        m_rebuilder.scanObjectAt(nHeader, &nFoundNum, &nFoundGen);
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
    std::unique_ptr<CPD_OBJECT_KEY> pKey;
    if (m_pSecuHandler)
        pKey = m_pSecuHandler->objectKey(pNode->nNum, pNode->nGen);
    CPD_OBJ* pObj = m_pParser->parseObject(pKey.get());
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
// trusted any more, and the whole file is scanned again. A scan already
// running (this lookup comes from inside it) would only repeat itself; the
// object is then missing for now.
CPD_OBJ** PD_OBJ_CACHE::rescanFor(uint32_t nNum, uint32_t nGen)
{
    m_rebuilder.rescan();
    return searchAfterScan(nNum, nGen);
}

int PD_OBJ_CACHE::readCrossReferences()
{
    int c = checkHeader();
    if (c == 1)
        return 1;
    bool bRebuild = c != 0;
    if (c == 0) {
        try {
            walkXref();
        } catch (_PD_ERROR_TAG eTag) {
            if (eTag != PD_ERROR_XREF)
                return eTag;
            bRebuild = true;
        }
    }
    if (bRebuild && !rebuildXref())
        return 1;
    return 0;
}

// ---- object streams ----

CPD_OBJECT_STREAM* PD_OBJ_CACHE::objectStream(uint32_t nNum)
{
    CPD_OBJECT_STREAM* p = m_objectStreams.find(nNum);
    if (p)
        return p;
    CPD_OBJ* pObj = nullptr;
    try {
        pObj = *lookup(nNum, 0);
    } catch (int) {
        return nullptr;
    }
    if (!pObj || pObj->kind() != PD_KIND_STREAM)
        return nullptr;
    // A scan run by that lookup may have decoded it already.
    p = m_objectStreams.find(nNum);
    if (p)
        return p;
    std::unique_ptr<CPD_OBJECT_STREAM> pNew(new CPD_OBJECT_STREAM());
    pNew->load(nNum, static_cast<CPD_STREAM_BASE*>(pObj));
    return m_objectStreams.add(std::move(pNew));
}

void PD_OBJ_CACHE::recordObjectStreamMembers(uint32_t nNum, bool bNewer)
{
    CPD_OBJECT_STREAM* p = objectStream(nNum);
    if (!p)
        return;
    for (uint32_t i = 0; i < p->memberCount(); ++i) {
        uint32_t nMember = p->memberNumber(i);
        PD_CACHE_NODE* pNode = findNode(nMember, 0);
        if (!pNode) {
            addCompressedEntry(nMember, nNum, i);
        } else if (bNewer && pNode->bType == PD_ENTRY_COMPRESSED &&
                   pNode->bState == PD_CACHE_NODE::STATE_RECORDED) {
            // A later object stream (an incremental update) holds the newer copy.
            pNode->nOffset = nNum;
            pNode->nEnd = i;
        }
    }
}

// The node is marked as loading by the caller.
void PD_OBJ_CACHE::loadCompressed(PD_CACHE_NODE* pNode)
{
    uint32_t nNum = pNode->nNum;
    uint32_t nStream = pNode->nOffset;
    uint32_t nHint = pNode->nEnd;
    for (uint32_t nHop = 0; nHop <= MAX_EXTENDS; ++nHop) {
        CPD_OBJECT_STREAM* p = objectStream(nStream);
        if (!p)
            break;
        // The recorded index first; in a stream this one extends, the number.
        int32_t i = p->findMember(nNum, nHop == 0 ? nHint : 0xFFFFFFFFu);
        if (i >= 0) {
            CPD_OBJ* pObj = nullptr;
            try {
                pObj = p->parseMember(this, static_cast<uint32_t>(i));
            } catch (int) {
                throwMissing(nNum, 0);
            }
            pNode->pObj = pObj;
            pNode->bState = PD_CACHE_NODE::STATE_LOADED;
            return;
        }
        if (p->m_nExtends < 0)
            break;
        nStream = static_cast<uint32_t>(p->m_nExtends);
    }
    throwMissing(nNum, 0);
}
