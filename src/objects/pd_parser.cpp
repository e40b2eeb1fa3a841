#include "objects/pd_parser.h"

#include <cstdlib>
#include <cstring>

#include "host/moska/moska.h"
#include "objects/pd_cache.h"
#include "objects/pd_stream_base.h"

CPD_PARSER::CPD_PARSER(PD_OBJ_CACHE* pDoc, PD_BYTE_SOURCE* pSource, const char* szPath)
    : CPD_LEXER(pSource), m_pDoc(pDoc), m_pStreams(pDoc ? pDoc->streamFactory() : nullptr)
{
    m_szPath[0] = 0;
    if (szPath) {
        std::strncpy(m_szPath, szPath, 1023);
        m_szPath[1023] = 0;
    }
}

CPD_PARSER::CPD_PARSER(PD_OBJ_CACHE* pDoc, CFMStreamExcp* pFile)
    : CPD_LEXER(new CPD_FILE_SOURCE(pFile)), m_pDoc(pDoc), m_pStreams(pDoc ? pDoc->streamFactory() : nullptr)
{
    m_szPath[0] = 0;
    pFile->GetStreamName(m_szPath, 1023);
    m_szPath[1023] = 0;
}

CPD_PARSER::~CPD_PARSER() {}

void CPD_PARSER::sourceReplaced()
{
    m_bEndScanValid = false;
}

bool CPD_PARSER::parse(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey)
{
    return parseAt(ppOut, pKey, 0);
}

CPD_OBJ* CPD_PARSER::parseObject(CPD_OBJECT_KEY* pKey)
{
    CPD_OBJ* pObj = nullptr;
    if (!parseAt(&pObj, pKey, 0))
        pdThrowMalformed();
    return pObj;
}

bool CPD_PARSER::parseAt(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int nDepth)
{
    if (nDepth > MAX_NESTING)
        return false;
    skipWhite();
    int c = readByte();
    if (c < 0)
        return false;
    switch (c) {
    case '(':
        return parseLiteralString(ppOut, pKey);
    case '/':
        return parseName(ppOut);
    case '<': {
        int c2 = readByte();
        if (c2 < 0)
            return false;
        if (c2 == '<')
            return parseDict(ppOut, pKey, nDepth);
        return parseHexString(ppOut, pKey, c2);
    }
    case '[':
        return parseArray(ppOut, pKey, nDepth);
    case 't':
        return parseWord(ppOut, "rue", 3, 1);
    case 'f':
        return parseWord(ppOut, "alse", 4, 0);
    case 'n':
        return parseWord(ppOut, "ull", 3, -1);
    default:
        return parseNumber(ppOut, c);
    }
}

bool CPD_PARSER::parseDict(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int nDepth)
{
    skipWhite();
    CPD_DICT* pDict = new CPD_DICT();
    try {
        for (;;) {
            int c = readByte();
            if (c < 0) {
                delete pDict;
                return false;
            }
            if (c == '>') {
                if (readByte() != '>') {
                    delete pDict;
                    return false;
                }
                break;
            }
            skip(-1);
            CPD_OBJ* pName = nullptr;
            if (!parseAt(&pName, pKey, nDepth + 1) || !pName || pName->kind() != PD_KIND_NAME) {
                delete pName;
                delete pDict;
                return false;
            }
            CPD_OBJ* pValue = nullptr;
            bool bValue = false;
            try {
                bValue = parseAt(&pValue, pKey, nDepth + 1);
            } catch (...) {
                delete pName;
                throw;
            }
            if (!bValue) {
                delete pName;
                delete pDict;
                return false;
            }
            pDict->insertKey(static_cast<CPD_NAME*>(pName), pValue);
        }
    } catch (...) {
        delete pDict;
        throw;
    }
    skipWhite();
    if (m_nMode == MODE_CONTENT) {
        *ppOut = pDict;
        return true;
    }
    return parseStreamBody(ppOut, pDict, pKey);
}

bool CPD_PARSER::parseStreamBody(CPD_OBJ** ppOut, CPD_DICT* pDict, CPD_OBJECT_KEY* pKey)
{
    uint8_t abKeyword[8];
    uint32_t nRead = readBytes(abKeyword, 8);
    if (nRead < 6 || std::memcmp(abKeyword, "stream", 6) != 0) {
        if (nRead)
            skip(-static_cast<int32_t>(nRead));
        *ppOut = pDict;
        return true;
    }
    if (!m_pStreams) {
        delete pDict; // nothing here can make streams
        return false;
    }
    uint32_t nEol = 0;
    if (nRead >= 7) {
        if (abKeyword[6] == '\r')
            nEol = nRead == 8 && abKeyword[7] == '\n' ? 2 : 1;
        else if (abKeyword[6] == '\n')
            nEol = 1;
    }
    uint32_t nDataStart = tell() - nRead + 6 + nEol;

    CPD_OBJ* pLength = pDict->getKey("Length");
    if (!pLength) {
        delete pDict;
        return false;
    }
    int32_t nLength = 0;
    try {
        nLength = getInt(pLength);
    } catch (int) {
        // A Length that cannot be resolved to an integer is a malformed stream.
        delete pDict;
        return false;
    } catch (...) {
        delete pDict;
        throw;
    }
    // The end keyword is expected right after the data. A writer that got
    // Length wrong makes the data run into the next objects (or stop short):
    // then the data ends at the stream's own "endstream", when it has one.
    uint32_t nDeclaredEnd = nDataStart + static_cast<uint32_t>(nLength > 0 ? nLength : 0);
    seek(nDeclaredEnd);
    uint8_t abEnd[11];
    uint32_t nEnd = readBytes(abEnd, 11);
    uint32_t nSkip = 0;
    if (nEnd >= 1 && abEnd[0] == '\r')
        nSkip = nEnd >= 2 && abEnd[1] == '\n' ? 2 : 1;
    else if (nEnd >= 1 && abEnd[0] == '\n')
        nSkip = 1;
    uint32_t nAfter = 0;
    if (nEnd >= nSkip + 9 && std::memcmp(abEnd + nSkip, "endstream", 9) == 0) {
        seek(nDeclaredEnd + nSkip + 9);
    } else if (endKeywordAfterWhite(nDeclaredEnd, &nAfter)) {
        seek(nAfter); // more blank lines than one before the keyword: Length is right
    } else {
        bool bStream = false;
        uint32_t nFound = findStreamEnd(nDataStart, &bStream);
        if (bStream) {
            uint32_t nDataEnd = nFound;
            if (nDataEnd > nDataStart) {
                seek(nDataEnd - 1);
                int c = readByte();
                if (c == '\n' || c == '\r')
                    --nDataEnd;
                if (c == '\n' && nDataEnd > nDataStart) {
                    seek(nDataEnd - 1);
                    if (readByte() == '\r')
                        --nDataEnd;
                }
            }
            try {
                CPD_OBJ* pFixed = new CPD_INT(static_cast<int32_t>(nDataEnd - nDataStart));
                CPD_OBJ** ppLength = pDict->getKeySlot("Length");
                delete *ppLength;
                *ppLength = pFixed;
            } catch (...) {
                delete pDict;
                throw;
            }
            seek(nFound + 9);
        } else {
            // No end keyword of its own: Length stands, and what follows the
            // data is read as it is rather than skipped as a keyword.
            seek(nDeclaredEnd + nSkip);
        }
    }
    skipWhite();
    *ppOut = m_pStreams->makeStream(pDict, getPath(), nDataStart, pKey);
    return true;
}

// After nPos only white space, then "endstream"? *pAfter is just after it.
bool CPD_PARSER::endKeywordAfterWhite(uint32_t nPos, uint32_t* pAfter)
{
    seek(nPos);
    int c = readByte();
    while (c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
        c = readByte();
    if (c != 'e')
        return false;
    char acRest[8];
    if (readBytes(acRest, 8) != 8 || std::memcmp(acRest, "ndstream", 8) != 0)
        return false;
    *pAfter = tell();
    return true;
}

// Where the first "endstream" or "endobj" at or after nFrom begins (*pbStream
// tells which), or the end of the data when neither comes. An "endobj" first
// means the stream has no end keyword of its own.
uint32_t CPD_PARSER::findStreamEnd(uint32_t nFrom, bool* pbStream)
{
    if (m_bEndScanValid && nFrom >= m_nEndScanFrom && nFrom <= m_nEndScanHit) {
        *pbStream = m_bEndScanStream;
        return m_nEndScanHit;
    }
    enum { CHUNK = 4096 };
    uint8_t abChunk[CHUNK];
    seek(nFrom);
    uint32_t nBase = nFrom; // position of abChunk[0]
    uint32_t nHave = 0;
    uint32_t nHit = 0;
    bool bStream = false;
    for (;;) {
        nHave += readBytes(abChunk + nHave, CHUNK - nHave);
        bool bLast = nHave < CHUNK; // a short read happens only at the end
        uint32_t i = 0;
        bool bFound = false;
        for (; i < nHave; ++i) {
            if (abChunk[i] != 'e')
                continue;
            uint32_t nRest = nHave - i;
            if (!bLast && nRest < 9)
                break; // a keyword could continue in the next chunk
            if (nRest >= 9 && std::memcmp(abChunk + i, "endstream", 9) == 0) {
                bStream = bFound = true;
                break;
            }
            if (nRest >= 6 && std::memcmp(abChunk + i, "endobj", 6) == 0) {
                bFound = true;
                break;
            }
        }
        if (bFound || bLast) {
            nHit = nBase + (bFound ? i : nHave);
            break;
        }
        std::memmove(abChunk, abChunk + i, nHave - i);
        nBase += i;
        nHave -= i;
    }
    m_nEndScanFrom = nFrom;
    m_nEndScanHit = nHit;
    m_bEndScanStream = bStream;
    m_bEndScanValid = true;
    *pbStream = bStream;
    return nHit;
}

bool CPD_PARSER::parseArray(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int nDepth)
{
    skipWhite();
    CPD_ARRAY* pArray = new CPD_ARRAY();
    // Elements wait in a local batch and join the list a batch at a time: a
    // text array of a few dozen elements grew its list by reallocation eight
    // elements at a time. The batch owns its elements until they join.
    CPD_OBJ* apBatch[32];
    uint32_t nBatch = 0;
    auto flush = [&]() {
        if (nBatch) {
            std::memcpy(pArray->items().append(nBatch), apBatch, nBatch * sizeof(CPD_OBJ*));
            nBatch = 0;
        }
    };
    auto dropAll = [&]() {
        while (nBatch)
            delete apBatch[--nBatch];
        delete pArray;
    };
    try {
        for (;;) {
            int c = readByte();
            if (c < 0) {
                dropAll();
                return false;
            }
            if (c == ']')
                break;
            CPD_OBJ* pElem = nullptr;
            // A number, most elements of text arrays, is taken as parseAt
            // would take it, without the dispatch.
            if (nDepth + 1 > MAX_NESTING || !numberInPlace(&pElem, c)) {
                skip(-1);
                if (!parseAt(&pElem, pKey, nDepth + 1)) {
                    dropAll();
                    return false;
                }
            }
            if (nBatch == sizeof apBatch / sizeof apBatch[0]) {
                try {
                    flush();
                } catch (...) {
                    delete pElem;
                    throw;
                }
            }
            apBatch[nBatch++] = pElem;
        }
        flush();
    } catch (...) {
        dropAll();
        throw;
    }
    skipWhite();
    *ppOut = pArray;
    return true;
}


// strtoul(szText, &pEnd, 10) of the C locale for the few bytes after an
// object number: white bytes skipped, a sign, digits (seven bytes at most, so
// no overflow); no digits leave the end at the start. Every integer of an
// object in the file is looked at this way.
static unsigned long generationOf(const char* szText, const char** ppEnd)
{
    const char* p = szText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    const char* pDigits = p;
    unsigned long nValue = 0;
    while (*p >= '0' && *p <= '9')
        nValue = nValue * 10 + static_cast<unsigned long>(*p++ - '0');
    if (p == pDigits) {
        *ppEnd = szText;
        return 0;
    }
    *ppEnd = p;
    return bNegative ? 0 - nValue : nValue;
}


bool CPD_PARSER::parseNumber(CPD_OBJ** ppOut, int c)
{
    if (numberInPlace(ppOut, c))
        return true;
    PD_NUMBER_TOKEN token;
    if (!readNumberToken(c, &token))
        return false;
    if (!token.bDot && m_nMode == MODE_FILE && token.nEnd == ' ' && token.text.length() <= 10 &&
        token.text.length() > 0 && parseReference(ppOut, &token))
        return true;
    return finishNumber(ppOut, &token);
}

// After an integer and the space that ended it: "gen R" makes a reference.
// False, with the bytes read ahead stepped back over, when it does not.
bool CPD_PARSER::parseReference(CPD_OBJ** ppOut, PD_NUMBER_TOKEN* pToken)
{
    char acNext[8] = {0};
    uint32_t nRead = readBytes(acNext, 7);
    const char* pEnd = acNext;
    unsigned long nGen = generationOf(acNext, &pEnd);
    uint32_t nUsed = static_cast<uint32_t>(pEnd - acNext);
    if (nUsed >= 1 && nUsed < 5 && nUsed + 2 <= nRead && acNext[nUsed] == ' ' && acNext[nUsed + 1] == 'R') {
        skip(-static_cast<int32_t>(nRead - nUsed - 2));
        skipWhite();
        *ppOut = new CPD_REF(m_pDoc, static_cast<uint32_t>(std::atoi(pToken->text.text())),
                             static_cast<uint32_t>(nGen));
        return true;
    }
    if (nRead)
        skip(-static_cast<int32_t>(nRead));
    return false;
}
