// Cross-reference streams and compressed objects: the sections of a file that
// keeps its cross-reference data in streams, and the lookup of objects that
// lie inside object streams.
#include <cstring>

#include "filters/pd_stream.h"
#include "objects/pd_cache.h"
#include "objects/pd_objstm.h"
#include "objects/pd_parser.h"

namespace {

// The value of a dictionary entry as T, or null when it is absent, of another
// kind or cannot be resolved.
template <class T>
T* entryAs(CPD_DICT* pDict, const char* szKey)
{
    if (!pDict)
        return nullptr;
    try {
        return tryAs<T>(pDict->getKey(szKey));
    } catch (int) {
        return nullptr;
    }
}

bool hasType(CPD_DICT* pDict, const char* szType)
{
    CPD_NAME* pType = entryAs<CPD_NAME>(pDict, "Type");
    return pType && pType->equals(szType, static_cast<uint32_t>(std::strlen(szType)));
}

// "W": three field widths of at most 8 bytes each, not all zero.
bool readWidths(CPD_DICT* pDict, uint32_t anWidth[3])
{
    CPD_ARRAY* pW = entryAs<CPD_ARRAY>(pDict, "W");
    if (!pW || pW->count() != 3)
        return false;
    uint32_t nSum = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        CPD_OBJ* pValue = pW->at(i);
        if (!pValue || pValue->kind() != PD_KIND_INT)
            return false;
        int32_t n = static_cast<CPD_INT*>(pValue)->m_nValue;
        if (n < 0 || n > 8)
            return false;
        anWidth[i] = static_cast<uint32_t>(n);
        nSum += anWidth[i];
    }
    return nSum > 0;
}

uint64_t bigEndian(const uint8_t* p, uint32_t n)
{
    uint64_t nValue = 0;
    for (uint32_t i = 0; i < n; ++i)
        nValue = nValue << 8 | p[i];
    return nValue;
}

struct ReaderHolder {
    CPD_READER* pReader;
    ~ReaderHolder() { closeReader(pReader); }
};

} // namespace

CPD_STREAM* PD_OBJ_CACHE::parseXrefStreamAt(uint32_t nPos)
{
    if (!m_pParser || nPos >= fileSize())
        return nullptr;
    CPD_PARSER* pParser = m_pParser;
    pParser->seek(nPos);
    CPD_OBJ* pObj = nullptr;
    try {
        // "num gen obj", then the stream itself. The walk runs before any
        // security handler exists, and these streams are never encrypted.
        for (int i = 0; i < 2; ++i) {
            CPD_OBJ* pInt = nullptr;
            if (!pParser->parse(&pInt, nullptr))
                return nullptr;
            bool bInt = pInt && pInt->kind() == PD_KIND_INT && static_cast<CPD_INT*>(pInt)->m_nValue >= 0;
            delete pInt;
            if (!bInt)
                return nullptr;
        }
        char acObj[3];
        if (pParser->readBytes(acObj, 3) != 3 || std::memcmp(acObj, "obj", 3) != 0)
            return nullptr;
        if (!pParser->parse(&pObj, nullptr))
            return nullptr;
    } catch (int) {
        delete pObj;
        return nullptr;
    }
    if (!pObj || pObj->kind() != PD_KIND_STREAM || !hasType(static_cast<CPD_STREAM*>(pObj)->dict(), "XRef")) {
        delete pObj;
        return nullptr;
    }
    return static_cast<CPD_STREAM*>(pObj);
}

void PD_OBJ_CACHE::readXrefStream()
{
    CPD_STREAM* pStream = m_nXrefPos >= 0 ? parseXrefStreamAt(static_cast<uint32_t>(m_nXrefPos)) : nullptr;
    if (!pStream)
        pdThrowXref();
    try {
        readXrefStreamEntries(pStream);
    } catch (...) {
        delete pStream;
        throw;
    }
    // The stream's dictionary is this section's trailer.
    CPD_DICT* pTrailer = pStream->m_pDict;
    pStream->m_pDict = nullptr;
    delete pStream;
    pushTrailer(pTrailer);
    followPrev(pTrailer);
}

void PD_OBJ_CACHE::readXrefStreamEntries(CPD_STREAM* pStream)
{
    CPD_DICT* pDict = pStream->dict();
    uint32_t anWidth[3];
    if (!readWidths(pDict, anWidth))
        pdThrowXref();

    // Subsections as (first object number, count) pairs.
    PD_LIST<uint32_t> sections;
    if (pDict->hasKey("Index")) {
        CPD_ARRAY* pIndex = entryAs<CPD_ARRAY>(pDict, "Index");
        if (!pIndex || pIndex->count() % 2 != 0)
            pdThrowXref();
        for (uint32_t i = 0; i < pIndex->count(); ++i) {
            CPD_OBJ* pValue = pIndex->at(i);
            if (!pValue || pValue->kind() != PD_KIND_INT || static_cast<CPD_INT*>(pValue)->m_nValue < 0)
                pdThrowXref();
            sections.push(static_cast<uint32_t>(static_cast<CPD_INT*>(pValue)->m_nValue));
        }
    } else {
        CPD_INT* pSize = entryAs<CPD_INT>(pDict, "Size");
        if (!pSize || pSize->m_nValue < 0)
            pdThrowXref();
        sections.push(0);
        sections.push(static_cast<uint32_t>(pSize->m_nValue));
    }

    ReaderHolder reader{openReader(pStream)};
    if (!reader.pReader)
        pdThrowXref();
    uint32_t nEntry = anWidth[0] + anWidth[1] + anWidth[2];
    uint8_t abEntry[24];
    for (uint32_t s = 0; s + 1 < sections.count(); s += 2) {
        uint64_t nFirst = sections[s];
        for (uint64_t k = 0; k < sections[s + 1]; ++k) {
            uint64_t nNum = nFirst + k;
            if (nNum > MAX_OBJECT_NUMBER)
                return;
            // Data that ends inside an entry ends the section: what was read stands.
            if (reader.pReader->readBlock(abEntry, nEntry) != nEntry)
                return;
            uint64_t nType = anWidth[0] ? bigEndian(abEntry, anWidth[0]) : 1;
            uint64_t nField2 = bigEndian(abEntry + anWidth[0], anWidth[1]);
            uint64_t nField3 = bigEndian(abEntry + anWidth[0] + anWidth[1], anWidth[2]);
            uint32_t n = static_cast<uint32_t>(nNum);
            switch (nType) {
            case 0:
                addEntry(n, static_cast<uint32_t>(nField3 & 0xFFFF), static_cast<uint32_t>(nField2),
                         PD_ENTRY_FREE);
                break;
            case 1:
                // An offset beyond 32 bits cannot lie in a file this reader opens.
                if (nField2 <= 0xFFFFFFFFu)
                    addEntry(n, static_cast<uint32_t>(nField3 & 0xFFFF), static_cast<uint32_t>(nField2),
                             PD_ENTRY_IN_USE);
                break;
            case 2:
                if (nField2 <= 0xFFFFFFFFu && nField3 <= 0xFFFFFFFFu)
                    addCompressedEntry(n, static_cast<uint32_t>(nField2), static_cast<uint32_t>(nField3));
                break;
            default:
                break; // other types stand for the null object: nothing to record
            }
        }
    }
}

// ---- object streams ----

CPD_OBJECT_STREAM* PD_OBJ_CACHE::objectStream(uint32_t nNum)
{
    auto cached = [this](uint32_t n) -> CPD_OBJECT_STREAM* {
        for (uint32_t i = 0; i < OBJSTM_CACHE; ++i) {
            CPD_OBJECT_STREAM* p = m_apObjStm[i];
            if (p && p->m_nNum == n) {
                for (uint32_t k = i; k > 0; --k)
                    m_apObjStm[k] = m_apObjStm[k - 1];
                m_apObjStm[0] = p;
                return p;
            }
        }
        return nullptr;
    };
    CPD_OBJECT_STREAM* p = cached(nNum);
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
    p = cached(nNum);
    if (p)
        return p;
    p = new CPD_OBJECT_STREAM();
    try {
        p->load(nNum, static_cast<CPD_STREAM*>(pObj));
    } catch (...) {
        delete p;
        throw;
    }
    delete m_apObjStm[OBJSTM_CACHE - 1];
    for (uint32_t k = OBJSTM_CACHE - 1; k > 0; --k)
        m_apObjStm[k] = m_apObjStm[k - 1];
    m_apObjStm[0] = p;
    return p;
}

void PD_OBJ_CACHE::dropObjectStream(uint32_t nNum)
{
    for (uint32_t i = 0; i < OBJSTM_CACHE; ++i) {
        if (m_apObjStm[i] && m_apObjStm[i]->m_nNum == nNum) {
            delete m_apObjStm[i];
            for (uint32_t k = i; k + 1 < OBJSTM_CACHE; ++k)
                m_apObjStm[k] = m_apObjStm[k + 1];
            m_apObjStm[OBJSTM_CACHE - 1] = nullptr;
            return;
        }
    }
}

void PD_OBJ_CACHE::recordObjectStreamMembers(uint32_t nNum)
{
    CPD_OBJECT_STREAM* p = objectStream(nNum);
    if (!p)
        return;
    for (uint32_t i = 0; i < p->memberCount(); ++i) {
        uint32_t nMember = p->memberNumber(i);
        PD_CACHE_NODE* pNode = findNode(nMember, 0);
        if (!pNode) {
            addCompressedEntry(nMember, nNum, i);
        } else if (m_bRebuilding && pNode->bType == PD_ENTRY_COMPRESSED &&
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

// After a scan found and loaded (nNum, nGen): an object stream has its members
// recorded; a rebuild notes a cross-reference stream that could serve as the
// trailer.
void PD_OBJ_CACHE::noteScannedObject(uint32_t nNum, uint32_t nGen)
{
    PD_CACHE_NODE* pNode = findNode(nNum, nGen);
    if (!pNode || pNode->bState != PD_CACHE_NODE::STATE_LOADED || pNode->bType == PD_ENTRY_COMPRESSED ||
        !pNode->pObj || pNode->pObj->kind() != PD_KIND_STREAM)
        return;
    CPD_DICT* pDict = static_cast<CPD_STREAM*>(pNode->pObj)->dict();
    if (hasType(pDict, "ObjStm")) {
        if (nGen == 0)
            recordObjectStreamMembers(nNum);
    } else if (m_bRebuilding && hasType(pDict, "XRef") && pDict->hasKey("Root")) {
        uint32_t anWidth[3];
        if (readWidths(pDict, anWidth))
            m_nRebuildXrefStm = pNode->nOffset;
    }
}
