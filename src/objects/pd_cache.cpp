#include "objects/pd_cache.h"

#include <cstring>
#include <new>

#include "api/pd_trace.h"
#include "objects/pd_objstm.h"
#include "objects/pd_parser.h"
#include "objects/pd_security.h"
#include "objects/pd_stream_base.h"

PD_OBJ_CACHE::PD_OBJ_CACHE() : m_xref(*this), m_rebuilder(*this), m_buckets(BUCKETS, NO_NODE) {}

PD_OBJ_CACHE::~PD_OBJ_CACHE()
{
    m_trailers.clear();
    m_objectStreams.clear();
    clearCache();
}

void PD_OBJ_CACHE::clearCache()
{
    for (uint32_t i = 0; i < m_nMadeNodes; ++i) {
        delete node(i)->pObj;
        node(i)->pObj = nullptr;
    }
    m_nodeChunks.clear();
    m_nodeChunks.shrink_to_fit();
    m_nMadeNodes = 0;
    m_nFreeNodes = NO_NODE;
    m_nLiveNodes = 0;
    m_buckets.assign(BUCKETS, NO_NODE);
    m_volatile.clear();
    m_bCleared = true;
}

PD_CACHE_NODE* PD_OBJ_CACHE::findNode(uint32_t nNum, uint32_t nGen) const
{
    for (uint32_t i = m_buckets[nNum & (m_buckets.size() - 1)]; i != NO_NODE; i = node(i)->nNext) {
        PD_CACHE_NODE* pNode = node(i);
        if (pNode->nNum == nNum && pNode->nGen == nGen)
            return pNode;
    }
    return nullptr;
}

PD_CACHE_NODE* PD_OBJ_CACHE::bucketFront(uint32_t nNum) const
{
    uint32_t i = m_buckets[nNum & (m_buckets.size() - 1)];
    return i == NO_NODE ? nullptr : node(i);
}

PD_CACHE_NODE* PD_OBJ_CACHE::findToFront(uint32_t nNum, uint32_t nGen)
{
    uint32_t& nHead = bucketOf(nNum);
    uint32_t* pLink = &nHead;
    for (uint32_t i = nHead; i != NO_NODE; pLink = &node(i)->nNext, i = *pLink) {
        PD_CACHE_NODE* pNode = node(i);
        if (pNode->nNum != nNum || pNode->nGen != nGen)
            continue;
        if (pLink != &nHead) {
            *pLink = pNode->nNext;
            pNode->nNext = nHead;
            nHead = i;
        }
        return pNode;
    }
    return nullptr;
}

uint32_t PD_OBJ_CACHE::newNode()
{
    if (m_nFreeNodes != NO_NODE) {
        uint32_t i = m_nFreeNodes;
        m_nFreeNodes = node(i)->nNext;
        return i;
    }
    if (m_nMadeNodes == NO_NODE)
        pdThrowNoMemory();
    if (m_nMadeNodes % CHUNK_NODES == 0) {
        try {
            m_nodeChunks.emplace_back(new PD_CACHE_NODE[CHUNK_NODES]);
        } catch (const std::bad_alloc&) {
            pdThrowNoMemory();
        }
    }
    return m_nMadeNodes++;
}

// Chains stay a node or two long: the buckets double with the nodes.
void PD_OBJ_CACHE::growBuckets()
{
    std::vector<uint32_t> buckets(m_buckets.size() * 2, NO_NODE);
    const uint32_t nMask = static_cast<uint32_t>(buckets.size() - 1);
    for (uint32_t nHead : m_buckets) {
        for (uint32_t i = nHead; i != NO_NODE;) {
            PD_CACHE_NODE* pNode = node(i);
            uint32_t nNext = pNode->nNext;
            uint32_t& nNewHead = buckets[pNode->nNum & nMask];
            pNode->nNext = nNewHead;
            nNewHead = i;
            i = nNext;
        }
    }
    m_buckets.swap(buckets);
}

void PD_OBJ_CACHE::addEntry(uint32_t nNum, uint32_t nGen, uint32_t nOffset, uint8_t bType)
{
    if (m_bCleared || findNode(nNum, nGen))
        return;
    if (m_nLiveNodes >= 2 * m_buckets.size() && m_buckets.size() < (1u << 30))
        growBuckets();
    uint32_t i = newNode();
    PD_CACHE_NODE* pNode = node(i);
    pNode->pObj = nullptr;
    pNode->nNum = nNum;
    pNode->nGen = nGen;
    pNode->nOffset = nOffset;
    pNode->nEnd = nOffset;
    pNode->bType = bType;
    pNode->bState = PD_CACHE_NODE::STATE_RECORDED;
    pNode->bFlags = 0;
    uint32_t& nHead = bucketOf(nNum);
    pNode->nNext = nHead;
    nHead = i;
    ++m_nLiveNodes;
}

void PD_OBJ_CACHE::addCompressedEntry(uint32_t nNum, uint32_t nStream, uint32_t nIndex)
{
    if (m_bCleared || findNode(nNum, 0))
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
    pNode->bFlags &= ~PD_CACHE_NODE::FLAG_VOLATILE;
    if (nGen == 0)
        dropObjectStream(nNum);
    return pObj;
}

void PD_OBJ_CACHE::forgetObject(PD_CACHE_NODE* pNode)
{
    delete pNode->pObj;
    pNode->pObj = nullptr;
    pNode->bState = PD_CACHE_NODE::STATE_RECORDED;
    pNode->bFlags &= ~(PD_CACHE_NODE::FLAG_VOLATILE | PD_CACHE_NODE::FLAG_UNLOADED);
}

void PD_OBJ_CACHE::purgeUnloaded()
{
    for (uint32_t& nHead : m_buckets) {
        uint32_t* pLink = &nHead;
        while (*pLink != NO_NODE) {
            uint32_t i = *pLink;
            PD_CACHE_NODE* pNode = node(i);
            // A node being loaded further up the call stack must stay, and so
            // must one whose object was unloaded: its place is proven.
            if (pNode->bState != PD_CACHE_NODE::STATE_RECORDED || (pNode->bFlags & PD_CACHE_NODE::FLAG_UNLOADED)) {
                pLink = &pNode->nNext;
                continue;
            }
            *pLink = pNode->nNext;
            pNode->nNext = m_nFreeNodes;
            m_nFreeNodes = i;
            --m_nLiveNodes;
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
    PD_CACHE_NODE* pNode = findToFront(nNum, nGen);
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
    if (pNode->bState == PD_CACHE_NODE::STATE_LOADED) {
        // Reached from outside a page: whoever asked may keep it.
        if (m_nVolatileDepth == 0)
            pNode->bFlags &= ~PD_CACHE_NODE::FLAG_VOLATILE;
        return &pNode->pObj;
    }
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
    noteLoaded(pNode);
    pNode->nEnd = m_pParser->tell();
    char acEnd[6];
    if (m_pParser->readBytes(acEnd, 6) == 6 && std::memcmp(acEnd, "endobj", 6) == 0)
        pNode->nEnd += 6;
}

CPD_OBJ** PD_OBJ_CACHE::searchAfterScan(uint32_t nNum, uint32_t nGen)
{
    PD_CACHE_NODE* pNode = findToFront(nNum, nGen);
    if (!pNode || pNode->bState != PD_CACHE_NODE::STATE_LOADED || pNode->bType == PD_ENTRY_FREE)
        throwMissing(nNum, nGen);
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
            noteLoaded(pNode);
            return;
        }
        if (p->m_nExtends < 0)
            break;
        nStream = static_cast<uint32_t>(p->m_nExtends);
    }
    throwMissing(nNum, 0);
}

// ---- objects of a page ----

PD_CACHE_NODE* PD_OBJ_CACHE::nodeOf(CPD_OBJ* pValue)
{
    if (!pValue || pValue->kind() != PD_KIND_REF)
        return nullptr;
    CPD_REF* pRef = static_cast<CPD_REF*>(pValue);
    return pRef->m_pDoc ? pRef->m_pDoc->findNode(pRef->m_nNum, pRef->m_nGen) : nullptr;
}

bool PD_OBJ_CACHE::isLoaded(CPD_OBJ* pValue)
{
    PD_CACHE_NODE* pNode = nodeOf(pValue);
    return pNode && pNode->bState == PD_CACHE_NODE::STATE_LOADED;
}

void PD_OBJ_CACHE::keepLoaded(CPD_OBJ* pValue)
{
    if (PD_CACHE_NODE* pNode = nodeOf(pValue))
        pNode->bFlags &= ~PD_CACHE_NODE::FLAG_VOLATILE;
}

void PD_OBJ_CACHE::makeVolatile(CPD_OBJ* pValue)
{
    PD_CACHE_NODE* pNode = nodeOf(pValue);
    if (!pNode || pNode->bState != PD_CACHE_NODE::STATE_LOADED || (pNode->bFlags & PD_CACHE_NODE::FLAG_VOLATILE))
        return;
    pNode->bFlags |= PD_CACHE_NODE::FLAG_VOLATILE;
    queueVolatile(pNode);
}

void PD_OBJ_CACHE::noteLoaded(PD_CACHE_NODE* pNode)
{
    pNode->bFlags &= ~PD_CACHE_NODE::FLAG_UNLOADED;
    if (m_nVolatileDepth == 0)
        return;
    pNode->bFlags |= PD_CACHE_NODE::FLAG_VOLATILE;
    queueVolatile(pNode);
}

void PD_OBJ_CACHE::queueVolatile(PD_CACHE_NODE* pNode)
{
    if (pNode->bFlags & PD_CACHE_NODE::FLAG_QUEUED)
        return;
    pNode->bFlags |= PD_CACHE_NODE::FLAG_QUEUED;
    m_volatile.push_back(pNode);
}

namespace {

// A font, or a value whose direct parts hold one: a font dictionary written
// in place was replaced by its font there, and deleting the value would
// delete the font. Too deep to tell counts as holding one.
bool holdsFont(const CPD_OBJ* pObj, int nDepth)
{
    if (!pObj)
        return false;
    if (nDepth > 64)
        return true;
    switch (pObj->kind()) {
    case PD_KIND_FONT:
        return true;
    case PD_KIND_ARRAY: {
        const CPD_ARRAY* pArray = static_cast<const CPD_ARRAY*>(pObj);
        for (uint32_t i = 0; i < pArray->count(); ++i)
            if (holdsFont(pArray->at(i), nDepth + 1))
                return true;
        return false;
    }
    case PD_KIND_DICT: {
        bool bFont = false;
        static_cast<const CPD_DICT*>(pObj)->forEach(
            [&](PD_DICT_ENTRY* pEntry) { bFont = bFont || holdsFont(pEntry->pValue, nDepth + 1); });
        return bFont;
    }
    case PD_KIND_STREAM:
        return holdsFont(static_cast<const CPD_STREAM_BASE*>(pObj)->dict(), nDepth + 1);
    default:
        return false;
    }
}

// What stays loaded whatever a page did with it: the PDF null (nothing to
// gain), fonts and what holds them, and object and cross-reference streams,
// whose members and entries the cache keeps track of.
bool mustStay(const CPD_OBJ* pObj)
{
    if (!pObj || holdsFont(pObj, 0))
        return true;
    if (pObj->kind() != PD_KIND_STREAM)
        return false;
    // A "Type" given indirectly is not looked up here: such a stream stays.
    CPD_DICT* pDict = static_cast<const CPD_STREAM_BASE*>(pObj)->dict();
    CPD_OBJ* pType = pDict ? pDict->getKey("Type") : nullptr;
    if (!pType || pType->kind() != PD_KIND_NAME)
        return pType != nullptr;
    const CPD_NAME* pName = static_cast<const CPD_NAME*>(pType);
    return pName->equals("ObjStm", 6) || pName->equals("XRef", 4);
}

} // namespace

void PD_OBJ_CACHE::trimVolatile()
{
    while (m_volatile.size() > m_nVolatileKept) {
        PD_CACHE_NODE* pNode = m_volatile.front();
        m_volatile.pop_front();
        pNode->bFlags &= ~PD_CACHE_NODE::FLAG_QUEUED;
        if (!(pNode->bFlags & PD_CACHE_NODE::FLAG_VOLATILE) || pNode->bState != PD_CACHE_NODE::STATE_LOADED)
            continue;
        pNode->bFlags &= ~PD_CACHE_NODE::FLAG_VOLATILE;
        if (mustStay(pNode->pObj))
            continue;
        CPD_OBJ* pObj = pNode->pObj;
        pNode->pObj = nullptr;
        pNode->bState = PD_CACHE_NODE::STATE_RECORDED;
        pNode->bFlags |= PD_CACHE_NODE::FLAG_UNLOADED;
        delete pObj;
    }
}
