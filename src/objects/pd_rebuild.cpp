// Reconstruction of a damaged file: object headers and trailers found by
// scanning the bytes, and the forward search for one object's header.
#include "objects/pd_rebuild.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "objects/pd_cache.h"
#include "objects/pd_parser.h"
#include "objects/pd_stream_base.h"
#include "objects/pd_xref.h"

namespace {
// The last two objects parsed by a scan, with their start positions: a header
// is two integers followed by the keyword "obj".
class RecentObjects {
public:
    RecentObjects() : m_anPos{0, 0}, m_nCount(0) {}
    void push(uint32_t nPos, CPD_OBJ* pObj)
    {
        m_apObj[0] = std::move(m_apObj[1]);
        m_anPos[0] = m_anPos[1];
        m_apObj[1].reset(pObj);
        m_anPos[1] = nPos;
        if (m_nCount < 2)
            ++m_nCount;
    }
    bool endsWithTwoIntegers() const
    {
        return m_nCount == 2 && m_apObj[0]->kind() == PD_KIND_INT &&
               m_apObj[1]->kind() == PD_KIND_INT;
    }
    int32_t value(int i) const { return static_cast<CPD_INT*>(m_apObj[i].get())->m_nValue; }
    uint32_t position(int i) const { return m_anPos[i]; }

private:
    std::unique_ptr<CPD_OBJ> m_apObj[2];
    uint32_t m_anPos[2];
    int m_nCount;
};
} // namespace

// After a 't' or 'x' just read at nStart: is it the word "trailer" or "xref"
// (not a part of "startxref")? The position is left where it was.
bool CPD_XREF_REBUILDER::atSectionKeyword(int c, uint32_t nStart)
{
    const char* szRest = c == 't' ? "railer" : "ref";
    uint32_t nRest = c == 't' ? 6 : 3;
    CPD_PARSER* pParser = m_cache.parser();
    uint32_t nHere = pParser->tell();
    bool bMatch = false;
    if (nStart > 0) {
        pParser->seek(nStart - 1);
        int nBefore = pParser->readByte();
        pParser->seek(nHere);
        if (nBefore >= 0 && (CPD_PARSER::isWhite(nBefore) || CPD_PARSER::isDelim(nBefore))) {
            char acRead[7];
            uint32_t nRead = pParser->readBytes(acRead, nRest + 1);
            bMatch = nRead >= nRest && std::memcmp(acRead, szRest, nRest) == 0 &&
                     (nRead == nRest || CPD_PARSER::isWhite(acRead[nRest]) ||
                      CPD_PARSER::isDelim(acRead[nRest]));
            pParser->seek(nHere);
        }
    }
    return bMatch;
}

uint32_t CPD_XREF_REBUILDER::scanObjectAt(uint32_t nPos, uint32_t* pNum, uint32_t* pGen)
{
    CPD_PARSER* pParser = m_cache.parser();
    pParser->seek(nPos);
    RecentObjects recent;
    uint32_t nAfterKeyword = 0;
    for (;;) {
        pParser->skipWhite();
        uint32_t nStart = pParser->tell();
        int c = pParser->readByte();
        if (c < 0)
            return pParser->tell();
        if ((c == 't' || c == 'x') && nStart > nPos && atSectionKeyword(c, nStart)) {
            // A table or trailer: stop before it, so that the rebuild reads the
            // trailer even when the object before it could not be loaded.
            pParser->seek(nStart);
            return nStart;
        }
        if (c == 'o') {
            int c2 = pParser->readByte();
            if (c2 < 0)
                return pParser->tell();
            if (c2 == 'b') {
                int c3 = pParser->readByte();
                if (c3 < 0)
                    return pParser->tell();
                if (c3 == 'j') {
                    int c4 = pParser->readByte();
                    if (c4 < 0)
                        return pParser->tell();
                    if ((CPD_PARSER::isWhite(c4) || CPD_PARSER::isDelim(c4)) &&
                        recent.endsWithTwoIntegers()) {
                        nAfterKeyword = nStart + 3;
                        break;
                    }
                }
            }
        }
        pParser->seek(nStart);
        CPD_OBJ* pObj = nullptr;
        bool bParsed = false;
        try {
            bParsed = pParser->parse(&pObj, nullptr);
        } catch (int) {
            bParsed = false; // a reference inside that cannot be resolved
        }
        if (!bParsed) {
            pParser->seek(nStart + 1);
            continue;
        }
        if (pObj)
            recent.push(nStart, pObj);
    }

    uint32_t nNum = static_cast<uint32_t>(recent.value(0));
    uint32_t nGen = static_cast<uint32_t>(recent.value(1));
    uint32_t nHeader = recent.position(0);
    *pNum = nNum;
    *pGen = nGen;

    bool bLoad = true;
    PD_CACHE_NODE* pNode = m_cache.findNode(nNum, nGen);
    if (pNode && pNode->bType == PD_ENTRY_COMPRESSED) {
        if (pNode->bState == PD_CACHE_NODE::STATE_LOADING || (pNode->wasLoaded() && !m_bRebuilding)) {
            // Being loaded further up, or handed out while the document is in use.
            bLoad = false;
            pParser->seek(nAfterKeyword);
        } else {
            // An object with its own header wins over a compressed copy.
            m_cache.forgetObject(pNode);
            pNode->bType = PD_ENTRY_IN_USE;
            pNode->nOffset = pNode->nEnd = nHeader;
        }
    } else if (!pNode) {
        m_cache.addEntry(nNum, nGen, nHeader, PD_ENTRY_IN_USE);
    } else if (pNode->wasLoaded()) {
        if (pNode->nEnd > nHeader || !m_bRebuilding) {
            // This header lies inside or before the copy already loaded, or the
            // scan is a rescan while the document is in use: objects handed out
            // stay valid, so the loaded copy is kept.
            // Only a header inside the loaded copy skips to its end; from an
            // earlier copy the scan goes on, so the objects between are found.
            bLoad = false;
            if (pNode->nOffset <= nHeader && nHeader < pNode->nEnd)
                pParser->seek(pNode->nEnd);
            else
                pParser->seek(nAfterKeyword);
        } else {
            // A later copy (an incremental update) replaces the loaded one.
            m_cache.forgetObject(pNode);
            pNode->nOffset = pNode->nEnd = nHeader;
        }
    }
    if (bLoad) {
        try {
            m_cache.lookup(nNum, nGen);
            PD_CACHE_NODE* pLoaded = m_cache.findNode(nNum, nGen);
            if (pLoaded && pLoaded->bState == PD_CACHE_NODE::STATE_LOADED &&
                pLoaded->nOffset == nHeader)
                pParser->seek(pLoaded->nEnd);
        } catch (int) {
        } catch (_PD_ERROR_TAG) {
        }
    }
    // Always move on past this header, whatever the load did to the position.
    if (pParser->tell() < nAfterKeyword)
        pParser->seek(nAfterKeyword);
    uint32_t nResume = pParser->tell();
    try {
        noteScannedObject(nNum, nGen);
    } catch (int) {
    } catch (_PD_ERROR_TAG) {
    }
    pParser->seek(nResume);
    pParser->skipWhite();
    return pParser->tell();
}

bool CPD_XREF_REBUILDER::rebuildXref()
{
    CPD_PARSER* pParser = m_cache.parser();
    if (!pParser)
        return false;
    uint32_t nSize = m_cache.fileSize();
    pParser->seek(0);
    pParser->skipWhite();
    m_cache.trailers().clear();
    m_nRebuildXrefStm = -1;
    if (nSize == 0)
        return false;

    struct Flags {
        bool& bScan;
        bool& bRebuild;
        bool bOldScan, bOldRebuild;
        Flags(bool& s, bool& r) : bScan(s), bRebuild(r), bOldScan(s), bOldRebuild(r)
        {
            bScan = bRebuild = true;
        }
        ~Flags()
        {
            bScan = bOldScan;
            bRebuild = bOldRebuild;
        }
    } flags(m_bScanning, m_bRebuilding);

    for (;;) {
        uint32_t nStart = pParser->tell();
        char acWord[7];
        uint32_t nRead = pParser->readBytes(acWord, 7);
        bool bTrailer = false;
        if (nRead >= 4 && std::memcmp(acWord, "xref", 4) == 0) {
            pParser->seek(nStart + 4);
            for (;;) {
                int c = pParser->readByte();
                if (c < 0)
                    break;
                if (c != 't')
                    continue;
                char acRest[6];
                uint32_t nRest = pParser->readBytes(acRest, 6);
                if (nRest == 6 && std::memcmp(acRest, "railer", 6) == 0) {
                    bTrailer = true;
                    break;
                }
                pParser->skip(-static_cast<int32_t>(nRest));
            }
        } else if (nRead == 7 && std::memcmp(acWord, "trailer", 7) == 0) {
            bTrailer = true;
        }
        if (bTrailer) {
            m_cache.trailers().insertFound(pParser->parseObject(nullptr));
            // Look at what follows the dictionary first: another trailer or a
            // table may stand right there.
            pParser->skipWhite();
            if (pParser->tell() < nSize)
                continue;
        } else {
            pParser->seek(nStart);
        }
        uint32_t nNum = 0, nGen = 0;
        uint32_t nPos = scanObjectAt(pParser->tell(), &nNum, &nGen);
        // No progress means the data ended short of the size (a file cut
        // while it was open): the scan is over.
        if (nPos >= nSize || nPos <= nStart)
            break;
    }
    if (m_cache.trailers().count() == 0 && m_nRebuildXrefStm >= 0) {
        // No trailer keyword: the last cross-reference stream with a catalog
        // stands in for the trailer.
        std::unique_ptr<CPD_STREAM_BASE> pStream =
            m_cache.xref().parseXrefStreamAt(static_cast<uint32_t>(m_nRebuildXrefStm));
        if (pStream) {
            CPD_DICT* pDict = pStream->takeDict();
            pStream.reset();
            m_cache.trailers().insertFound(pDict);
        }
    }
    return m_cache.trailers().count() > 0;
}

void CPD_XREF_REBUILDER::rescan()
{
    if (m_bScanning)
        return;
    m_bScanning = true;
    try {
        m_cache.purgeUnloaded();
        uint32_t nPos = 0;
        uint32_t nFoundNum = 0, nFoundGen = 0;
        // The size is asked each time: it shrinks when the file was cut
        // while it was open; a scan that stops where it began is over too.
        while (nPos < m_cache.fileSize()) {
            uint32_t nNext = scanObjectAt(nPos, &nFoundNum, &nFoundGen);
            if (nNext <= nPos)
                break;
            nPos = nNext;
        }
    } catch (...) {
        m_bScanning = false;
        throw;
    }
    m_bScanning = false;
}

uint32_t CPD_XREF_REBUILDER::findObjectHeader(uint32_t nNum, uint32_t nGen, uint32_t nPos)
{
    PD_HEADER_FOUND found;
    uint32_t nEnd = 0;
    while (nextObjectHeader(nPos, 0xFFFFFFFFu, &found, &nEnd)) {
        if (found.nNum == int64_t(nNum) && found.nGen == int64_t(nGen))
            return found.nStart;
        nPos = found.nObjPos + 1;
    }
    return nEnd;
}

bool CPD_XREF_REBUILDER::nextObjectHeader(uint32_t nPos, uint32_t nStop, PD_HEADER_FOUND* pFound, uint32_t* pnEnd)
{
    CPD_PARSER* pParser = m_cache.parser();
    pParser->seek(nPos);
    for (;;) {
        if (pParser->tell() >= nStop) {
            *pnEnd = nStop;
            return false;
        }
        int c = pParser->readByte();
        if (c < 0) {
            *pnEnd = pParser->tell();
            return false;
        }
        if (c != 'o')
            continue;
        uint32_t r = pParser->tell(); // just after the 'o'
        c = pParser->readByte();
        if (c < 0) {
            *pnEnd = pParser->tell();
            return false;
        }
        if (c != 'b') {
            pParser->skip(-1);
            continue;
        }
        c = pParser->readByte();
        if (c < 0) {
            *pnEnd = pParser->tell();
            return false;
        }
        if (c != 'j') {
            pParser->skip(-1);
            continue;
        }
        c = pParser->readByte();
        if (c < 0) {
            *pnEnd = pParser->tell();
            return false;
        }
        if (!CPD_PARSER::isWhite(c) && !CPD_PARSER::isDelim(c)) {
            pParser->skip(-1);
            continue;
        }
        if (r < 8) {
            pParser->seek(r);
            continue;
        }
        // Walk back from the byte before "obj": white, generation, white, number.
        int64_t i = static_cast<int64_t>(r) - 2;
        auto byteAt = [pParser](int64_t nAt) {
            pParser->seek(static_cast<uint32_t>(nAt));
            return pParser->readByte();
        };
        auto readBackNumber = [&](long* pValue) {
            while (i >= 0 && CPD_PARSER::isWhite(byteAt(i)))
                --i;
            char acDigits[24];
            int n = 0;
            while (i >= 0) {
                int b = byteAt(i);
                if (CPD_PARSER::isWhite(b))
                    break;
                if (n >= static_cast<int>(sizeof(acDigits)) - 1)
                    return false; // far too long for a number
                acDigits[n++] = static_cast<char>(b);
                --i;
            }
            if (n == 0)
                return false;
            for (int k = 0; k < n / 2; ++k) {
                char t = acDigits[k];
                acDigits[k] = acDigits[n - 1 - k];
                acDigits[n - 1 - k] = t;
            }
            acDigits[n] = 0;
            if (std::memchr(acDigits, 0, n))
                return false;
            char* pEnd = nullptr;
            *pValue = std::strtol(acDigits, &pEnd, 10);
            return pEnd == acDigits + n;
        };
        long nGenValue = 0, nNumValue = 0;
        if (CPD_PARSER::isWhite(byteAt(i)) && readBackNumber(&nGenValue) && readBackNumber(&nNumValue)) {
            pFound->nNum = nNumValue;
            pFound->nGen = nGenValue;
            pFound->nStart = static_cast<uint32_t>(i + 1);
            pFound->nObjPos = r - 1;
            return true;
        }
        pParser->seek(r);
    }
}

uint32_t CPD_XREF_REBUILDER::searchForMissing(uint32_t nNum, uint32_t nGen)
{
    // Far beyond real files; a hostile file full of headers falls back to plain reading.
    const uint32_t MAX_SEEN = 1u << 22;
    CPD_PARSER* pParser = m_cache.parser();
    PD_BYTE_SOURCE* pSource = pParser->source();
    if (pSource != m_pSearchSource) {
        m_seenHeaders.clear();
        m_searchedSpans.clear();
        m_nSeenCount = 0;
        m_pSearchSource = pSource;
    }
    uint32_t nPos = pParser->tell();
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
                        pParser->seek(itHeader->nStart);
                        return itHeader->nStart;
                    }
                }
                nPos = itSpan->second;
                if (nPos >= m_cache.fileSize()) {
                    pParser->seek(nPos);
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
            pParser->seek(found.nStart);
            return found.nStart;
        }
        if (nEnd != nStop) {
            // The end of the file.
            pParser->seek(nEnd);
            return nEnd;
        }
        nPos = nStop;
    }
}

// After a scan found and loaded (nNum, nGen): an object stream has its members
// recorded; a rebuild notes a cross-reference stream that could serve as the
// trailer.
void CPD_XREF_REBUILDER::noteScannedObject(uint32_t nNum, uint32_t nGen)
{
    PD_CACHE_NODE* pNode = m_cache.findNode(nNum, nGen);
    if (!pNode || pNode->bState != PD_CACHE_NODE::STATE_LOADED || pNode->bType == PD_ENTRY_COMPRESSED ||
        !pNode->pObj || pNode->pObj->kind() != PD_KIND_STREAM)
        return;
    CPD_DICT* pDict = static_cast<CPD_STREAM_BASE*>(pNode->pObj)->dict();
    if (CPD_XREF_READER::hasType(pDict, "ObjStm")) {
        if (nGen == 0)
            m_cache.recordObjectStreamMembers(nNum, m_bRebuilding);
    } else if (m_bRebuilding && CPD_XREF_READER::hasType(pDict, "XRef") && pDict->hasKey("Root")) {
        uint32_t anWidth[3];
        if (CPD_XREF_READER::readWidths(pDict, anWidth))
            m_nRebuildXrefStm = pNode->nOffset;
    }
}
