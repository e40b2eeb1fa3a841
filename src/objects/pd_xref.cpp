// The file header, the classic cross-reference sections and the trailers, and
// the walk along "Prev" that also takes cross-reference streams.
#include <cstdlib>
#include <cstring>

#include "filters/pd_stream.h"
#include "objects/pd_cache.h"
#include "objects/pd_parser.h"

static const uint8_t* findLast(const uint8_t* pData, uint32_t nSize, const char* szWord)
{
    uint32_t nWord = static_cast<uint32_t>(std::strlen(szWord));
    if (nSize < nWord)
        return nullptr;
    for (uint32_t i = nSize - nWord + 1; i > 0; --i)
        if (std::memcmp(pData + i - 1, szWord, nWord) == 0)
            return pData + i - 1;
    return nullptr;
}

static bool contains(const uint8_t* pData, uint32_t nSize, const char* szWord)
{
    uint32_t nWord = static_cast<uint32_t>(std::strlen(szWord));
    for (uint32_t i = 0; i + nWord <= nSize; ++i)
        if (std::memcmp(pData + i, szWord, nWord) == 0)
            return true;
    return false;
}

int PD_OBJ_CACHE::checkHeader()
{
    CPD_PARSER* pParser = m_pParser;
    pParser->seek(0);
    int c;
    do {
        c = pParser->readByte();
        if (c < 0)
            return 5;
    } while (CPD_PARSER::isWhite(c));
    char acHead[10];
    acHead[0] = static_cast<char>(c);
    uint32_t nHead = 1 + pParser->readBytes(acHead + 1, 9);
    if (nHead < 5 || std::memcmp(acHead, "%PDF-", 5) != 0)
        return 1;

    uint32_t nSize = fileSize();
    uint32_t nTail = nSize < 1000 ? nSize : 1000;
    uint8_t abTail[1001];
    pParser->seek(nSize - nTail);
    nTail = pParser->readBytes(abTail, nTail);
    abTail[nTail] = 0;
    const uint8_t* pKeyword = findLast(abTail, nTail, "startxref");
    if (!pKeyword)
        return 6;
    const uint8_t* p = pKeyword + 9;
    const uint8_t* pEnd = abTail + nTail;
    while (p < pEnd && *p && !(*p >= '0' && *p <= '9'))
        ++p;
    if (p >= pEnd || !*p)
        return 6;
    char* pAfter = nullptr;
    long nValue = std::strtol(reinterpret_cast<const char*>(p), &pAfter, 10);
    if (nValue == 0)
        return 6;
    m_nStartXref = static_cast<int32_t>(nValue);
    m_nXrefPos = m_nStartXref;
    const uint8_t* pRest = reinterpret_cast<const uint8_t*>(pAfter);
    return contains(pRest, static_cast<uint32_t>(pEnd - pRest), "%%EOF") ? 0 : 7;
}

// One line of at most 999 bytes; returns its number of words.
uint32_t PD_OBJ_CACHE::readLine(char* szLine)
{
    uint32_t n = 0;
    for (;;) {
        int c = m_pParser->readByte();
        if (c < 0 || c == '\r' || c == '\n')
            break;
        if (n < 999)
            szLine[n++] = static_cast<char>(c);
    }
    szLine[n] = 0;
    m_pParser->skipWhite();
    uint32_t nWords = 0;
    bool bInWord = false;
    for (uint32_t i = 0; i < n; ++i) {
        bool bWhite = CPD_PARSER::isWhite(static_cast<uint8_t>(szLine[i]));
        if (!bWhite && !bInWord)
            ++nWords;
        bInWord = !bWhite;
    }
    return nWords;
}

// The value of the n decimal digits at p; false when a byte is no digit.
static bool fixedDigits(const char* p, int n, uint64_t* pnValue)
{
    uint64_t nValue = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        nValue = nValue * 10 + static_cast<uint64_t>(p[i] - '0');
    }
    *pnValue = nValue;
    return true;
}

// The usual entry, ten digits, a space, five digits and a space, read as
// atol and atoi read it, without their calls: a table holds an entry per
// object of the file.
static bool standardEntry(const char* szLine, size_t nLen, uint32_t* pnOffset, uint32_t* pnGen)
{
    uint64_t nOffset, nGen;
    if (nLen < 17 || szLine[10] != ' ' || szLine[16] != ' ' || !fixedDigits(szLine, 10, &nOffset) ||
        !fixedDigits(szLine + 11, 5, &nGen))
        return false;
    *pnOffset = static_cast<uint32_t>(nOffset);
    *pnGen = static_cast<uint32_t>(nGen) & 0xFFFF;
    return true;
}

void PD_OBJ_CACHE::readXrefSection()
{
    CPD_PARSER* pParser = m_pParser;
    pParser->seek(static_cast<uint32_t>(m_nXrefPos));
    char acWord[4];
    if (m_nXrefPos < 0 || pParser->readBytes(acWord, 4) != 4 || std::memcmp(acWord, "xref", 4) != 0)
        pdThrowXref();
    pParser->skipWhite();
    uint32_t nNum = 0;
    char szLine[1000];
    for (;;) {
        uint32_t nPos = pParser->tell();
        if (nPos >= fileSize())
            pdThrowXref(); // the section never reaches its trailer
        uint32_t nWords = readLine(szLine);
        uint32_t nLead = 0;
        while (szLine[nLead] && CPD_PARSER::isWhite(static_cast<uint8_t>(szLine[nLead])))
            ++nLead;
        if (std::strncmp(szLine + nLead, "trailer", 7) == 0) {
            m_nTrailerPos = static_cast<int32_t>(nPos + nLead);
            return;
        }
        if (nWords == 2) {
            nNum = static_cast<uint32_t>(std::atoi(szLine));
        } else if (nWords == 3) {
            size_t nLen = std::strlen(szLine);
            uint32_t nOffset, nGen;
            if (!standardEntry(szLine, nLen, &nOffset, &nGen)) {
                nOffset = static_cast<uint32_t>(std::atol(szLine));
                nGen = nLen > 11 ? static_cast<uint32_t>(std::atoi(szLine + 11)) & 0xFFFF : 0;
            }
            uint8_t bType = nLen > 17 ? static_cast<uint8_t>(szLine[17]) : 0;
            addEntry(nNum, nGen, nOffset, bType);
            ++nNum;
        }
    }
}

void PD_OBJ_CACHE::readTrailer()
{
    if (m_nTrailerPos < 0)
        pdThrowXref();
    m_pParser->seek(static_cast<uint32_t>(m_nTrailerPos) + 7);
    CPD_OBJ* pTrailer = m_pParser->parseObject(nullptr);
    if (!pTrailer || pTrailer->kind() != PD_KIND_DICT) {
        // Not a dictionary: the section is damaged.
        delete pTrailer;
        pdThrowXref();
    }
    pushTrailer(pTrailer);
    CPD_DICT* pDict = static_cast<CPD_DICT*>(pTrailer);
    // A hybrid file: the stream's entries come after this section's own and
    // before the older sections, so they fill in only what the table left out.
    CPD_OBJ* pXrefStm = pDict->getKey("XRefStm");
    if (pXrefStm) {
        if (pXrefStm->kind() != PD_KIND_INT || static_cast<CPD_INT*>(pXrefStm)->m_nValue <= 0)
            pdThrowXref();
        CPD_STREAM* pStream = parseXrefStreamAt(static_cast<uint32_t>(static_cast<CPD_INT*>(pXrefStm)->m_nValue));
        if (!pStream)
            pdThrowXref();
        try {
            readXrefStreamEntries(pStream);
        } catch (...) {
            delete pStream;
            throw;
        }
        delete pStream;
    }
    followPrev(pDict);
}

// Appends a trailer dictionary to m_pTrailers (deleting it if that fails).
void PD_OBJ_CACHE::pushTrailer(CPD_OBJ* pTrailer)
{
    try {
        m_pTrailers->push(pTrailer);
    } catch (...) {
        delete pTrailer;
        throw;
    }
}

void PD_OBJ_CACHE::followPrev(CPD_DICT* pTrailer)
{
    CPD_OBJ* pPrev = pTrailer->getKey("Prev");
    if (!pPrev) {
        m_nTrailerPos = -1;
        return;
    }
    int32_t nPrev = getInt(pPrev);
    m_nTrailerPos = nPrev;
    m_nXrefPos = nPrev;
}

void PD_OBJ_CACHE::walkXref()
{
    PD_LIST<int32_t> visited;
    do {
        // A "Prev" chain that comes back to a section already read would never end.
        for (uint32_t i = 0; i < visited.count(); ++i)
            if (visited[i] == m_nXrefPos)
                pdThrowXref();
        visited.push(m_nXrefPos);
        char acWord[4];
        bool bClassic = false;
        if (m_nXrefPos >= 0) {
            m_pParser->seek(static_cast<uint32_t>(m_nXrefPos));
            bClassic = m_pParser->readBytes(acWord, 4) == 4 && std::memcmp(acWord, "xref", 4) == 0;
        }
        if (bClassic) {
            readXrefSection();
            readTrailer();
        } else {
            readXrefStream();
        }
    } while (m_nTrailerPos != -1);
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

CPD_DICT* PD_OBJ_CACHE::newestTrailer() const
{
    if (!m_pTrailers || m_pTrailers->count() == 0)
        return nullptr;
    CPD_OBJ* pTrailer = (*m_pTrailers)[0];
    return pTrailer && pTrailer->kind() == PD_KIND_DICT ? static_cast<CPD_DICT*>(pTrailer) : nullptr;
}
