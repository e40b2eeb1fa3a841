// The file header, the classic cross-reference sections and the trailers,
// cross-reference streams, and the walk along "Prev" that takes both.
#include "objects/pd_xref.h"

#include <cstdlib>
#include <cstring>

#include "objects/pd_cache.h"
#include "objects/pd_parser.h"
#include "objects/pd_stream_base.h"

// Counts i one above the offset under test, so the unsigned counter can stop at 0 without
// wrapping. With 12 bytes and a 9-letter word, i runs from 4 to 1 and offsets 3 to 0 are compared.
// The size check comes first because the start value would otherwise underflow.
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

// Returns 0 when both ends of the file look right, 5 for a file of nothing but white space, 1
// without the "%PDF-" mark, 6 without a usable "startxref" number and 7 without "%%EOF" after it.
// Both position members are already set when 7 is returned.
int CPD_XREF_READER::checkHeader()
{
    CPD_PARSER* pParser = m_cache.parser();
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
    // The length test comes first, since a shorter read leaves part of acHead unset.
    if (nHead < 5 || std::memcmp(acHead, "%PDF-", 5) != 0)
        return 1;

    uint32_t nSize = m_cache.fileSize();
    uint32_t nTail = nSize < 1000 ? nSize : 1000;
    // One byte more than the longest tail: the zero put after the data stops strtol when the file
    // ends in digits.
    uint8_t abTail[1001];
    pParser->seek(nSize - nTail);
    nTail = pParser->readBytes(abTail, nTail);
    abTail[nTail] = 0;
    // A file updated by appending holds several "startxref" words; the last one belongs to the
    // newest section.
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
    // m_nXrefPos moves back from section to section during the walk, while m_nStartXref keeps the
    // position the file named.
    m_nXrefPos = m_nStartXref;
    const uint8_t* pRest = reinterpret_cast<const uint8_t*>(pAfter);
    return contains(pRest, static_cast<uint32_t>(pEnd - pRest), "%%EOF") ? 0 : 7;
}

// One line of at most 999 bytes; returns its number of words.
uint32_t CPD_XREF_READER::readLine(char* szLine)
{
    CPD_PARSER* pParser = m_cache.parser();
    uint32_t n = 0;
    for (;;) {
        int c = pParser->readByte();
        if (c < 0 || c == '\r' || c == '\n')
            break;
        // Bytes past the limit are still consumed, so an overlong line is cut but the next read
        // starts on a new line. The limit leaves room for the closing zero in the caller's 1000
        // bytes.
        if (n < 999)
            szLine[n++] = static_cast<char>(c);
    }
    szLine[n] = 0;
    // Takes the "\n" of a "\r\n" pair, blank lines and the indentation of the next line. Entries
    // therefore start at column 0, which the fixed columns in readXrefSection count on.
    pParser->skipWhite();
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
    // The length is tested first, so that columns 10 and 16 exist before they are looked at. Any
    // mismatch returns false with the outputs untouched, and the caller falls back to atol and
    // atoi.
    if (nLen < 17 || szLine[10] != ' ' || szLine[16] != ' ' || !fixedDigits(szLine, 10, &nOffset) ||
        !fixedDigits(szLine + 11, 5, &nGen))
        return false;
    *pnOffset = static_cast<uint32_t>(nOffset);
    *pnGen = static_cast<uint32_t>(nGen) & 0xFFFF;
    return true;
}

// Tells lines apart by their word count alone: two words open a subsection, three are an entry,
// and other lines are passed over. The loop ends at "trailer", whose position is left in
// m_nTrailerPos for readTrailer, which must run next.
void CPD_XREF_READER::readXrefSection()
{
    CPD_PARSER* pParser = m_cache.parser();
    pParser->seek(static_cast<uint32_t>(m_nXrefPos));
    char acWord[4];
    if (m_nXrefPos < 0 || pParser->readBytes(acWord, 4) != 4 || std::memcmp(acWord, "xref", 4) != 0)
        pdThrowXref();
    pParser->skipWhite();
    uint32_t nNum = 0;
    char szLine[1000];
    for (;;) {
        uint32_t nPos = pParser->tell();
        if (nPos >= m_cache.fileSize())
            pdThrowXref(); // the section never reaches its trailer
        uint32_t nWords = readLine(szLine);
        uint32_t nLead = 0;
        while (szLine[nLead] && CPD_PARSER::isWhite(static_cast<uint8_t>(szLine[nLead])))
            ++nLead;
        // Only the first seven letters are compared, so a dictionary on the same line, as in
        // "trailer<<", is accepted too.
        if (std::strncmp(szLine + nLead, "trailer", 7) == 0) {
            m_nTrailerPos = static_cast<int32_t>(nPos + nLead);
            return;
        }
        if (nWords == 2) {
            // Only the first number is used: "10 3" makes the next entry object 10. The stated
            // count is not consulted, as the entries end where the next two-word line or the
            // trailer begins.
            nNum = static_cast<uint32_t>(std::atoi(szLine));
        } else if (nWords == 3) {
            size_t nLen = std::strlen(szLine);
            uint32_t nOffset, nGen;
            if (!standardEntry(szLine, nLen, &nOffset, &nGen)) {
                nOffset = static_cast<uint32_t>(std::atol(szLine));
                nGen = nLen > 11 ? static_cast<uint32_t>(std::atoi(szLine + 11)) & 0xFFFF : 0;
            }
            // In "0000000017 00000 n" the offset is 17, the generation 0 and column 17 holds the
            // letter "n", which is passed on as the entry type. A line too short for that column
            // gives type 0.
            uint8_t bType = nLen > 17 ? static_cast<uint8_t>(szLine[17]) : 0;
            m_cache.addEntry(nNum, nGen, nOffset, bType);
            ++nNum;
        }
    }
}

void CPD_XREF_READER::readTrailer()
{
    if (m_nTrailerPos < 0)
        pdThrowXref();
    CPD_PARSER* pParser = m_cache.parser();
    // Steps over the seven letters of "trailer", so that parsing starts at the dictionary.
    pParser->seek(static_cast<uint32_t>(m_nTrailerPos) + 7);
    CPD_OBJ* pTrailer = pParser->parseObject(nullptr);
    if (!pTrailer || pTrailer->kind() != PD_KIND_DICT) {
        // Not a dictionary: the section is damaged.
        delete pTrailer;
        pdThrowXref();
    }
    // The list owns the trailer from here on; pDict is only a typed view of it and must not be
    // deleted.
    m_cache.trailers().push(pTrailer);
    CPD_DICT* pDict = static_cast<CPD_DICT*>(pTrailer);
    // A hybrid file: the stream's entries come after this section's own and
    // before the older sections, so they fill in only what the table left out.
    CPD_OBJ* pXrefStm = pDict->getKey("XRefStm");
    if (pXrefStm) {
        if (pXrefStm->kind() != PD_KIND_INT || static_cast<CPD_INT*>(pXrefStm)->m_nValue <= 0)
            pdThrowXref();
        // Only the entries of this stream are used. Its dictionary is not added to the trailers
        // and its own "Prev" is not followed; both go when pStream does.
        std::unique_ptr<CPD_STREAM_BASE> pStream =
            parseXrefStreamAt(static_cast<uint32_t>(static_cast<CPD_INT*>(pXrefStm)->m_nValue));
        if (!pStream)
            pdThrowXref();
        readXrefStreamEntries(pStream.get());
    }
    followPrev(pDict);
}

// Sets up the next round of walkXref. Without "Prev", m_nTrailerPos becomes -1, the value that
// ends the loop; otherwise it merely has to differ from -1 until the next section replaces it.
void CPD_XREF_READER::followPrev(CPD_DICT* pTrailer)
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

// Starts at m_nXrefPos, which checkHeader sets, and goes from the newest section to the oldest.
// Each round reads one section, pushes its trailer and lets followPrev choose the next position.
// Sections starting 900, 400, 900 throw at the third round.
void CPD_XREF_READER::walkXref()
{
    CPD_PARSER* pParser = m_cache.parser();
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
            pParser->seek(static_cast<uint32_t>(m_nXrefPos));
            bClassic = pParser->readBytes(acWord, 4) == 4 && std::memcmp(acWord, "xref", 4) == 0;
        }
        // Anything that does not begin with "xref" is tried as a stream. A negative position also
        // lands there and throws, because no stream can be parsed for it.
        if (bClassic) {
            readXrefSection();
            readTrailer();
        } else {
            readXrefStream();
        }
    } while (m_nTrailerPos != -1);
}

namespace {

// The value of a dictionary entry as T, or null when it is absent, of another
// kind or cannot be resolved.
template <class T>
T* entryAs(CPD_DICT* pDict, const char* szKey)
{
    if (!pDict)
        return nullptr;
    // Errors raised as int while the entry is looked up become null, so callers handle a broken
    // entry like a missing one.
    try {
        return tryAs<T>(pDict->getKey(szKey));
    } catch (int) {
        return nullptr;
    }
}

// The bytes 01 02 give 258. A width of 0 gives 0, which is how an omitted field gets its default.
uint64_t bigEndian(const uint8_t* p, uint32_t n)
{
    uint64_t nValue = 0;
    for (uint32_t i = 0; i < n; ++i)
        nValue = nValue << 8 | p[i];
    return nValue;
}

} // namespace

bool CPD_XREF_READER::hasType(CPD_DICT* pDict, const char* szType)
{
    CPD_NAME* pType = entryAs<CPD_NAME>(pDict, "Type");
    return pType && pType->equals(szType, static_cast<uint32_t>(std::strlen(szType)));
}

bool CPD_XREF_READER::readWidths(CPD_DICT* pDict, uint32_t anWidth[3])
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
        // The limit of 8 keeps a field within the 64 bits of bigEndian and three fields within the
        // 24 bytes of abEntry.
        if (n < 0 || n > 8)
            return false;
        anWidth[i] = static_cast<uint32_t>(n);
        nSum += anWidth[i];
    }
    // Entries of zero bytes would use up no data, so the end of the stream could not stop the
    // reading loop.
    return nSum > 0;
}

// Answers null for whatever is not a cross-reference stream, including int errors from the parser;
// the callers turn that into the cross-reference error. The caller owns the stream returned.
std::unique_ptr<CPD_STREAM_BASE> CPD_XREF_READER::parseXrefStreamAt(uint32_t nPos)
{
    if (!m_cache.parser() || nPos >= m_cache.fileSize())
        return nullptr;
    CPD_PARSER* pParser = m_cache.parser();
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
        // Reads exactly where the parser stopped, so it depends on parse having consumed the white
        // space after the generation number.
        if (pParser->readBytes(acObj, 3) != 3 || std::memcmp(acObj, "obj", 3) != 0)
            return nullptr;
        if (!pParser->parse(&pObj, nullptr))
            return nullptr;
    } catch (int) {
        delete pObj;
        return nullptr;
    }
    if (!pObj || pObj->kind() != PD_KIND_STREAM || !hasType(static_cast<CPD_STREAM_BASE*>(pObj)->dict(), "XRef")) {
        delete pObj;
        return nullptr;
    }
    return std::unique_ptr<CPD_STREAM_BASE>(static_cast<CPD_STREAM_BASE*>(pObj));
}

void CPD_XREF_READER::readXrefStream()
{
    std::unique_ptr<CPD_STREAM_BASE> pStream;
    if (m_nXrefPos >= 0)
        pStream = parseXrefStreamAt(static_cast<uint32_t>(m_nXrefPos));
    if (!pStream)
        pdThrowXref();
    readXrefStreamEntries(pStream.get());
    // The stream's dictionary is this section's trailer.
    CPD_DICT* pTrailer = pStream->takeDict();
    pStream.reset();
    m_cache.trailers().push(pTrailer);
    followPrev(pTrailer);
}

void CPD_XREF_READER::readXrefStreamEntries(CPD_STREAM_BASE* pStream)
{
    CPD_DICT* pDict = pStream->dict();
    uint32_t anWidth[3];
    if (!readWidths(pDict, anWidth))
        pdThrowXref();

    // Subsections as (first object number, count) pairs.
    PD_LIST<uint32_t> sections;
    // An "Index" of [0 3 10 2] covers objects 0, 1, 2, 10 and 11. One that is present but
    // malformed throws instead of falling back to "Size", which would number the entries wrongly.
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

    std::unique_ptr<CPD_DATA_READER> pReader = pStream->openData();
    if (!pReader)
        pdThrowXref();
    uint32_t nEntry = anWidth[0] + anWidth[1] + anWidth[2];
    uint8_t abEntry[24];
    for (uint32_t s = 0; s + 1 < sections.count(); s += 2) {
        uint64_t nFirst = sections[s];
        for (uint64_t k = 0; k < sections[s + 1]; ++k) {
            // The sum is taken in 64 bits, so a large first number plus k cannot wrap round and
            // slip under the limit.
            uint64_t nNum = nFirst + k;
            if (nNum > MAX_OBJECT_NUMBER)
                return;
            // Data that ends inside an entry ends the section: what was read stands.
            if (pReader->readBlock(abEntry, nEntry) != nEntry)
                return;
            // With widths 1, 2, 1 the bytes 01 00 11 00 give type 1, offset 17 and generation 0.
            // When the type field has no width, the entry counts as type 1, in use.
            uint64_t nType = anWidth[0] ? bigEndian(abEntry, anWidth[0]) : 1;
            uint64_t nField2 = bigEndian(abEntry + anWidth[0], anWidth[1]);
            uint64_t nField3 = bigEndian(abEntry + anWidth[0] + anWidth[1], anWidth[2]);
            uint32_t n = static_cast<uint32_t>(nNum);
            switch (nType) {
            case 0:
                m_cache.addEntry(n, static_cast<uint32_t>(nField3 & 0xFFFF), static_cast<uint32_t>(nField2),
                         PD_ENTRY_FREE);
                break;
            case 1:
                // An offset beyond 32 bits cannot lie in a file this reader opens.
                if (nField2 <= 0xFFFFFFFFu)
                    m_cache.addEntry(n, static_cast<uint32_t>(nField3 & 0xFFFF), static_cast<uint32_t>(nField2),
                             PD_ENTRY_IN_USE);
                break;
            case 2:
                // For a compressed object the second field is the number of the object stream
                // holding it and the third its index there. Values beyond 32 bits are skipped,
                // since cutting them down would point at a different object.
                if (nField2 <= 0xFFFFFFFFu && nField3 <= 0xFFFFFFFFu)
                    m_cache.addCompressedEntry(n, static_cast<uint32_t>(nField2), static_cast<uint32_t>(nField3));
                break;
            default:
                break; // other types stand for the null object: nothing to record
            }
        }
    }
}

