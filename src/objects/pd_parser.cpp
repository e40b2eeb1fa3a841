#include "objects/pd_parser.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <algorithm>

#include "host/moska/moska.h"
#include "objects/pd_cache.h"

#include "objects/pd_security.h"
#include "filters/pd_stream.h"

// ---- byte sources ----

uint32_t CPD_MEMORY_SOURCE::read(void* pBuffer, uint32_t n)
{
    if (m_nPos >= m_nSize)
        return 0;
    uint32_t nAvail = m_nSize - m_nPos;
    if (n > nAvail)
        n = nAvail;
    std::memcpy(pBuffer, m_pData + m_nPos, n);
    m_nPos += n;
    return n;
}

CPD_FILE_SOURCE::CPD_FILE_SOURCE(CFMStreamExcp* pFile)
    : m_pFile(pFile), m_nSize(pFile->GetStreamSize()), m_nWindowPos(0), m_nWindowLen(0)
{
    m_nFastPos = pFile->Tell();
    placeInWindow();
}

void CPD_FILE_SOURCE::placeInWindow()
{
    m_pFastBegin = m_abWindow;
    if (m_nFastPos >= m_nWindowPos && m_nFastPos - m_nWindowPos <= m_nWindowLen) {
        m_pFastNext = m_abWindow + (m_nFastPos - m_nWindowPos);
        m_pFastEnd = m_abWindow + m_nWindowLen;
    } else {
        m_pFastNext = m_pFastEnd = m_abWindow;
    }
}

void CPD_FILE_SOURCE::seek(uint32_t nPos)
{
    m_nFastPos = nPos;
    placeInWindow();
}

bool CPD_FILE_SOURCE::fillAt(uint32_t nPos)
{
    m_nWindowPos = nPos;
    m_nWindowLen = 0;
    if (nPos >= m_nSize)
        return false;
    m_pFile->Seek(static_cast<int32_t>(nPos), CFMStreamExcp::ORIGIN_BEGIN);
    uint32_t nWant = m_nSize - nPos < WINDOW ? m_nSize - nPos : static_cast<uint32_t>(WINDOW);
    while (m_nWindowLen < nWant) {
        uint32_t nGot = m_pFile->Read(m_abWindow + m_nWindowLen, nWant - m_nWindowLen);
        if (nGot == 0)
            break;
        m_nWindowLen += nGot;
    }
    return m_nWindowLen > 0;
}

int CPD_FILE_SOURCE::readByteSlow()
{
    // Keep a little of what lies before the position in the window, so that
    // the parser's steps back after a look-ahead stay in memory.
    uint32_t nPos = m_nFastPos;
    uint32_t nStart = nPos >= 64 ? nPos - 64 : 0;
    if (nPos >= m_nSize || !fillAt(nStart)) {
        placeInWindow();
        return -1;
    }
    placeInWindow();
    if (m_pFastNext >= m_pFastEnd)
        return -1;
    ++m_nFastPos;
    return *m_pFastNext++;
}

uint32_t CPD_FILE_SOURCE::read(void* pBuffer, uint32_t n)
{
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t nDone = 0;
    while (nDone < n) {
        int c = readByte();
        if (c < 0)
            break;
        pOut[nDone++] = static_cast<uint8_t>(c);
    }
    return nDone;
}

// ---- parser ----

CPD_PARSER::CPD_PARSER(PD_OBJ_CACHE* pDoc, PD_BYTE_SOURCE* pSource, const char* szPath)
    : m_nMode(MODE_FILE), m_pSource(pSource), m_pDoc(pDoc)
{
    m_szPath[0] = 0;
    if (szPath) {
        std::strncpy(m_szPath, szPath, 1023);
        m_szPath[1023] = 0;
    }
}

CPD_PARSER::CPD_PARSER(PD_OBJ_CACHE* pDoc, CFMStreamExcp* pFile)
    : m_nMode(MODE_FILE), m_pSource(nullptr), m_pDoc(pDoc)
{
    m_szPath[0] = 0;
    pFile->GetStreamName(m_szPath, 1023);
    m_szPath[1023] = 0;
    m_pSource = new CPD_FILE_SOURCE(pFile);
}

CPD_PARSER::~CPD_PARSER()
{
    delete m_pSource;
}

void CPD_PARSER::setSource(PD_BYTE_SOURCE* pSource)
{
    if (pSource != m_pSource)
        delete m_pSource;
    m_pSource = pSource;
    m_bEndScanValid = false;
    m_pParens.reset();
}

void CPD_PARSER::skipWhiteSlow()
{
    for (;;) {
        int c = readByte();
        if (c < 0)
            return;
        if (c == '%') {
            do
                c = readByte();
            while (c >= 0 && c != '\r' && c != '\n');
            if (c < 0)
                return;
            continue;
        }
        if (!isWhite(c)) {
            skip(-1);
            return;
        }
    }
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

static void decryptString(CPD_STRING* pString, CPD_OBJECT_KEY* pKey)
{
    if (pKey && pString->length())
        pKey->decrypt(pString->data(), pString->length());
}

// Collects token bytes: in place while short, in host memory beyond that.
namespace {
class TokenBuffer {
public:
    TokenBuffer() : m_nLength(0), m_pHeap(nullptr) {}
    ~TokenBuffer() { delete m_pHeap; }
    // Short tokens, nearly all, stay in the caller's loop.
    void add(uint8_t b)
    {
        if (!m_pHeap && m_nLength < sizeof(m_abLocal) - 1) {
            m_abLocal[m_nLength++] = b;
            return;
        }
        addLong(b);
    }
    __attribute__((noinline)) void addLong(uint8_t b)
    {
        if (!m_pHeap) {
            m_pHeap = new PD_LIST<uint8_t>();
            std::memcpy(m_pHeap->append(m_nLength), m_abLocal, m_nLength);
        }
        m_pHeap->push(b);
        ++m_nLength;
    }
    uint32_t length() const { return m_nLength; }
    // NUL-terminated bytes.
    uint8_t* bytes()
    {
        if (!m_pHeap) {
            m_abLocal[m_nLength] = 0;
            return m_abLocal;
        }
        m_pHeap->push(0);
        m_pHeap->resize(m_nLength);
        return m_pHeap->items();
    }
    const char* text() { return reinterpret_cast<const char*>(bytes()); }

private:
    uint32_t m_nLength;
    PD_LIST<uint8_t>* m_pHeap;
    uint8_t m_abLocal[128];
};
} // namespace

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

// The paren levels of a literal string that ran unclosed to the end of the
// data. The reconstruction scan tries an object at every byte after a failed
// parse, so each '(' inside such a run started another read to the end: a
// damaged file took time quadratic in its length. A string starting inside the
// run reads the same bytes in the same way from there on (a backslash escapes
// the byte after it; nothing else changes the levels), so it fails too exactly
// when the run's level never again drops below its level at the string's '('.
struct CPD_PARSER::PD_PAREN_RUN {
    enum { STEP = 256, MAX_MINIMA = 1u << 22 };
    uint32_t nStart = 0;  // first byte after the opening '('
    uint32_t nEnd = 0;    // the end of the data
    // Before every STEP-th byte from nStart: level * 2 + escaped.
    std::vector<uint64_t> checkpoints;
    // The levels that stay below every later one: (position, level after the
    // byte there), both increasing. The first at or after p is the lowest
    // level from p on.
    std::vector<std::pair<uint32_t, uint32_t>> minima;
};

// One byte of a literal string as its paren level sees it.
static void stepParenLevel(int c, uint32_t* pnLevel, bool* pbEscaped)
{
    if (*pbEscaped)
        *pbEscaped = false;
    else if (c == '\\')
        *pbEscaped = true;
    else if (c == '(')
        ++*pnLevel;
    else if (c == ')')
        --*pnLevel;
}

void CPD_PARSER::noteUnclosedString(uint32_t nStart)
{
    if (m_nMode != MODE_FILE || (m_pParens && m_pParens->nStart <= nStart))
        return;
    uint32_t nEnd = tell();
    std::unique_ptr<PD_PAREN_RUN> pRun(new PD_PAREN_RUN);
    pRun->nStart = nStart;
    pRun->nEnd = nEnd;
    seek(nStart);
    uint32_t nLevel = 1;
    bool bEscaped = false;
    for (uint32_t nPos = nStart; nPos < nEnd; ++nPos) {
        int c = readByte();
        if (c < 0)
            break;
        if ((nPos - nStart) % PD_PAREN_RUN::STEP == 0)
            pRun->checkpoints.push_back(uint64_t(nLevel) * 2 + (bEscaped ? 1 : 0));
        stepParenLevel(c, &nLevel, &bEscaped); // never reaches 0: the string did not close
        while (!pRun->minima.empty() && pRun->minima.back().second >= nLevel)
            pRun->minima.pop_back();
        pRun->minima.emplace_back(nPos, nLevel);
        if (pRun->minima.size() > PD_PAREN_RUN::MAX_MINIMA) {
            seek(nEnd);
            return; // nested beyond all reason: such strings are read again
        }
    }
    seek(nEnd);
    m_pParens = std::move(pRun);
}

bool CPD_PARSER::runsUnclosed(uint32_t nStart)
{
    const PD_PAREN_RUN* pRun = m_pParens.get();
    if (m_nMode != MODE_FILE || !pRun || nStart <= pRun->nStart || nStart >= pRun->nEnd)
        return false;
    // The run's level after the '(' before nStart: replayed from the checkpoint.
    uint32_t nOpen = nStart - 1;
    uint32_t k = (nOpen - pRun->nStart) / PD_PAREN_RUN::STEP;
    if (k >= pRun->checkpoints.size())
        return false;
    uint64_t nState = pRun->checkpoints[k];
    uint32_t nLevel = static_cast<uint32_t>(nState / 2);
    bool bEscaped = (nState & 1) != 0;
    seek(pRun->nStart + k * PD_PAREN_RUN::STEP);
    int c = -1;
    for (uint32_t nPos = pRun->nStart + k * PD_PAREN_RUN::STEP; nPos <= nOpen; ++nPos) {
        c = readByte();
        if (c < 0)
            break;
        stepParenLevel(c, &nLevel, &bEscaped);
    }
    seek(nStart);
    if (c != '(')
        return false;
    auto it = std::lower_bound(pRun->minima.begin(), pRun->minima.end(), std::make_pair(nStart, 0u));
    return it != pRun->minima.end() && it->second >= nLevel;
}

// The literal string whose '(' was just read, straight from the bytes the
// source holds (shown text is mostly short strings with nothing to undo).
// False, with nothing read, for a string that may reach past the bytes held
// or holds an escape or a nested parenthesis: the byte-by-byte path decides.
bool CPD_PARSER::literalFromHeld(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey)
{
    const uint8_t* const pBegin = m_pSource->heldNext();
    const uint8_t* const pEnd = m_pSource->heldEnd();
    const uint8_t* p = pBegin;
    while (p < pEnd && *p != ')' && *p != '(' && *p != '\\')
        ++p;
    if (p == pEnd || *p != ')')
        return false;
    const uint32_t nLength = static_cast<uint32_t>(p - pBegin);
    // Copied before the source moves on; skipWhite may refill what it holds.
    std::unique_ptr<CPD_STRING> pString(new CPD_STRING(pBegin, nLength));
    m_pSource->passHeld(nLength + 1);
    skipWhite();
    decryptString(pString.get(), pKey);
    *ppOut = pString.release();
    return true;
}

bool CPD_PARSER::parseLiteralString(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey)
{
    if (m_nMode == MODE_CONTENT && literalFromHeld(ppOut, pKey))
        return true;
    const uint32_t nStart = tell();
    if (runsUnclosed(nStart)) {
        seek(m_pParens->nEnd); // where reading it would have stopped
        return false;
    }
    TokenBuffer buf;
    int nDepth = 0;
    for (;;) {
        int c = readByte();
        if (c < 0) {
            noteUnclosedString(nStart);
            return false;
        }
        if (c == '(') {
            ++nDepth;
            buf.add('(');
        } else if (c == ')') {
            if (nDepth == 0)
                break;
            --nDepth;
            buf.add(')');
        } else if (c == '\\') {
            int e = readByte();
            if (e < 0) {
                noteUnclosedString(nStart);
                return false;
            }
            switch (e) {
            case 'n': buf.add(10); break;
            case 'r': buf.add(13); break;
            case 't': buf.add(9); break;
            case 'b': buf.add(8); break;
            case 'f': buf.add(12); break;
            case '\n': break;
            case '\r': {
                int e2 = readByte();
                if (e2 >= 0 && e2 != '\n')
                    skip(-1);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char acDigits[4] = {static_cast<char>(e), 0, 0, 0};
                    uint32_t nRead = readBytes(acDigits + 1, 2);
                    if (nRead == 0) {
                        noteUnclosedString(nStart);
                        return false;
                    }
                    char* pEnd = nullptr;
                    unsigned long nValue = std::strtoul(acDigits, &pEnd, 8);
                    uint32_t nUsed = static_cast<uint32_t>(pEnd - acDigits);
                    if (nValue > 255) {
                        acDigits[2] = 0;
                        nValue = std::strtoul(acDigits, &pEnd, 8);
                        nUsed = static_cast<uint32_t>(pEnd - acDigits);
                    }
                    uint32_t nUnused = 1 + nRead - nUsed;
                    if (nUnused)
                        skip(-static_cast<int32_t>(nUnused));
                    buf.add(static_cast<uint8_t>(nValue));
                } else {
                    buf.add(static_cast<uint8_t>(e)); // '(', ')', '\\' and unknown escapes
                }
                break;
            }
        } else {
            buf.add(static_cast<uint8_t>(c));
        }
    }
    skipWhite();
    CPD_STRING* pString = new CPD_STRING(buf.bytes(), buf.length());
    decryptString(pString, pKey);
    *ppOut = pString;
    return true;
}

bool CPD_PARSER::parseName(CPD_OBJ** ppOut)
{
    TokenBuffer buf;
    for (;;) {
        int c = readByte();
        if (c < 0)
            return false;
        if (isDelim(c)) {
            skip(-1);
            break;
        }
        if (isWhite(c))
            break;
        if (c == '#') {
            char acHex[3] = {0, 0, 0};
            uint32_t nRead = readBytes(acHex, 2);
            if (nRead == 2) {
                char* pEnd = nullptr;
                unsigned long nValue = std::strtoul(acHex, &pEnd, 16);
                if (pEnd == acHex + 2 && nValue != 0) {
                    buf.add(static_cast<uint8_t>(nValue));
                    continue;
                }
            }
            if (nRead)
                skip(-static_cast<int32_t>(nRead));
            buf.add('#');
            continue;
        }
        buf.add(static_cast<uint8_t>(c));
    }
    skipWhite();
    *ppOut = new CPD_NAME(buf.bytes(), buf.length());
    return true;
}

// Hex digits (their values) and the four blanks a hex string skips.
struct PD_HEX_CLASSES {
    enum : int8_t { BLANK = -1, END = -2, OTHER = -3 };
    int8_t an[256];
    constexpr PD_HEX_CLASSES() : an()
    {
        for (int b = 0; b < 256; ++b)
            an[b] = OTHER;
        for (int b = '0'; b <= '9'; ++b)
            an[b] = int8_t(b - '0');
        for (int b = 'a'; b <= 'f'; ++b)
            an[b] = int8_t(b - 'a' + 10);
        for (int b = 'A'; b <= 'F'; ++b)
            an[b] = int8_t(b - 'A' + 10);
        an[' '] = an['\t'] = an['\n'] = an['\r'] = BLANK;
        an['>'] = END;
    }
};
constexpr PD_HEX_CLASSES g_hexClasses;

// The hex string whose first byte c was just read, straight from the bytes
// the source holds (text shown with CID fonts is mostly hex strings). False,
// with nothing read, for all that the byte-by-byte path decides itself: a
// string that may reach past the bytes held or past a short buffer, another
// white-space byte, a comment, a byte that is no hex digit.
bool CPD_PARSER::hexFromHeld(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int c)
{
    int nHigh = g_hexClasses.an[c];
    if (nHigh < 0)
        return false;
    const uint8_t* const pBegin = m_pSource->heldNext();
    const uint8_t* const pEnd = m_pSource->heldEnd();
    uint8_t abBytes[256];
    uint32_t nBytes = 0;
    const uint8_t* p = pBegin;
    for (;; ++p) {
        if (p == pEnd)
            return false;
        int nClass = g_hexClasses.an[*p];
        if (nClass >= 0) {
            if (nHigh < 0) {
                nHigh = nClass;
            } else {
                if (nBytes == sizeof abBytes)
                    return false;
                abBytes[nBytes++] = uint8_t(nHigh << 4 | nClass);
                nHigh = -1;
            }
        } else if (nClass == PD_HEX_CLASSES::END) {
            break;
        } else if (nClass != PD_HEX_CLASSES::BLANK) {
            return false;
        }
    }
    if (nHigh >= 0) {
        if (nBytes == sizeof abBytes)
            return false;
        abBytes[nBytes++] = uint8_t(nHigh << 4); // an odd last digit is followed by 0
    }
    m_pSource->passHeld(static_cast<uint32_t>(p + 1 - pBegin));
    skipWhite();
    CPD_STRING* pString = new CPD_STRING(abBytes, nBytes);
    decryptString(pString, pKey);
    *ppOut = pString;
    return true;
}

bool CPD_PARSER::parseHexString(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int c)
{
    if (m_nMode == MODE_CONTENT && hexFromHeld(ppOut, pKey, c))
        return true;
    if (isWhite(c) || c == '%') {
        skip(-1);
        skipWhite();
        c = readByte();
        if (c < 0)
            return false;
    }
    // The digits become bytes as they are read; a byte that is no hex digit
    // fails the string once its end is reached.
    TokenBuffer bytes;
    int nHigh = -1;
    bool bBad = false;
    for (;;) {
        if (c < 0)
            return false;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // skipped
        } else if (isWhite(c) || c == '%') {
            skip(-1);
            skipWhite();
            if (readByte() != '>')
                return false;
            break;
        } else if (c == '>') {
            break;
        } else {
            int nValue = g_hexClasses.an[c]; // '>' and the blanks were taken above
            if (nValue < 0)
                bBad = true;
            else if (nHigh < 0)
                nHigh = nValue;
            else {
                bytes.add(static_cast<uint8_t>(nHigh << 4 | nValue));
                nHigh = -1;
            }
        }
        c = readByte();
    }
    if (bBad)
        return false;
    if (nHigh >= 0)
        bytes.add(static_cast<uint8_t>(nHigh << 4)); // an odd last digit is followed by 0
    skipWhite();
    CPD_STRING* pString = new CPD_STRING(bytes.bytes(), bytes.length());
    decryptString(pString, pKey);
    *ppOut = pString;
    return true;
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
    *ppOut = new CPD_STREAM(pDict, getPath(), nDataStart, pKey);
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

// true, false, null: the selecting byte has been read; nValue -1 is null.
bool CPD_PARSER::parseWord(CPD_OBJ** ppOut, const char* szRest, uint32_t nRest, int nValue)
{
    char acRead[4];
    if (readBytes(acRead, nRest) != nRest || std::memcmp(acRead, szRest, nRest) != 0)
        return false;
    skipWhite();
    *ppOut = nValue < 0 ? nullptr : new CPD_BOOL(nValue != 0);
    return true;
}

static bool isNumberByte(int c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
}

// The value atof gives for a token of an optional sign, digits and one dot.
// Content streams are mostly such numbers, so the common ones are converted
// here: an integer mantissa below 2^53 and at most 22 decimals divide exactly
// into the correctly rounded result, as atof's own would be. The rest goes to
// atof.
const double g_adPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Past this a further digit could take the mantissa beyond 2^53.
const uint64_t PD_MANTISSA_LIMIT = uint64_t(1) << 49;

static double realOfToken(const char* szText)
{
    const char* p = szText;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    uint64_t nMantissa = 0;
    int nDigits = 0, nDecimals = 0;
    bool bDot = false;
    for (; *p; ++p) {
        if (*p == '.') {
            bDot = true;
            continue;
        }
        if (nMantissa >= PD_MANTISSA_LIMIT)
            return std::atof(szText);
        nMantissa = nMantissa * 10 + uint64_t(*p - '0');
        ++nDigits;
        if (bDot)
            ++nDecimals;
    }
    if (nDigits == 0 || nDecimals > 22)
        return std::atof(szText); // "-." and the like convert to 0, long fractions exactly
    double dValue = double(nMantissa) / g_adPowersOfTen[nDecimals];
    return bNegative ? -dValue : dValue;
}

// atoi of an integer token (a sign, then digits): the value of strtol cut to
// 32 bits. Up to 18 digits cannot overflow, so they are summed here.
static int32_t intOfToken(const char* szText)
{
    const char* p = szText;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    int64_t nValue = 0;
    int nDigits = 0;
    for (; *p; ++p, ++nDigits) {
        if (nDigits == 18)
            return static_cast<int32_t>(std::atoi(szText));
        nValue = nValue * 10 + (*p - '0');
    }
    return static_cast<int32_t>(bNegative ? -nValue : nValue);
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

// The number whose first byte c was just read, straight from the bytes the
// source holds (content streams are mostly numbers). False, with nothing
// read, for all that the byte-by-byte path decides itself: a token that may
// reach past the bytes held, a second dot or a sign inside, the mantissa
// limit, no digits, a real out of range.
bool CPD_PARSER::numberFromHeld(CPD_OBJ** ppOut, int c)
{
    const uint8_t* pBegin = m_pSource->heldNext();
    const uint8_t* pEnd = m_pSource->heldEnd();
    bool bNegative = c == '-';
    bool bDot = c == '.';
    uint64_t nMantissa = 0;
    int nDigits = 0, nDecimals = 0;
    if (c >= '0' && c <= '9') {
        nMantissa = uint64_t(c - '0');
        nDigits = 1;
    }
    // The digits before a dot, then after it. Up to 15 digits the mantissa
    // stays below its limit (10^14 < 2^49 before the fifteenth is added), so
    // the digits need no test of their own; longer numbers go byte by byte.
    const uint8_t* p = pBegin;
    const uint8_t* pDigits = p;
    while (p < pEnd && unsigned(*p - '0') <= 9u)
        nMantissa = nMantissa * 10 + unsigned(*p++ - '0');
    nDigits += int(p - pDigits);
    if (bDot)
        nDecimals = int(p - pDigits);
    if (p < pEnd && *p == '.' && !bDot) {
        bDot = true;
        pDigits = ++p;
        while (p < pEnd && unsigned(*p - '0') <= 9u)
            nMantissa = nMantissa * 10 + unsigned(*p++ - '0');
        nDigits += int(p - pDigits);
        nDecimals = int(p - pDigits);
    }
    if (nDigits > 15 || p == pEnd || *p == '.' || *p == '+' || *p == '-')
        return false;
    if (bDot) {
        if (nDigits == 0 || nDecimals > 22)
            return false;
        double dValue = double(nMantissa) / g_adPowersOfTen[nDecimals];
        if (bNegative)
            dValue = -dValue;
        if (dValue >= 32768.0 || dValue <= -32768.0)
            return false;
        m_pSource->passHeld(static_cast<uint32_t>(p - pBegin));
        skipWhite();
        *ppOut = new CPD_REAL(dValue);
        return true;
    }
    m_pSource->passHeld(static_cast<uint32_t>(p - pBegin));
    skipWhite();
    *ppOut = new CPD_INT(static_cast<int32_t>(bNegative ? -static_cast<int64_t>(nMantissa)
                                                        : static_cast<int64_t>(nMantissa)));
    return true;
}

bool CPD_PARSER::numberInPlace(CPD_OBJ** ppOut, int c)
{
    return m_nMode == MODE_CONTENT && isNumberByte(c) && numberFromHeld(ppOut, c);
}

bool CPD_PARSER::parseNumber(CPD_OBJ** ppOut, int c)
{
    if (numberInPlace(ppOut, c))
        return true;
    // The value is summed as the token is read, the way realOfToken and
    // intOfToken would sum it; the text decides only for the numbers that
    // pass the mantissa limit, and for "-." and the like.
    TokenBuffer buf;
    bool bDot = false;
    bool bNegative = false;
    bool bLong = false;
    uint64_t nMantissa = 0;
    int nDigits = 0, nDecimals = 0;
    while (isNumberByte(c)) {
        if (c == '.') {
            if (bDot)
                return false;
            bDot = true;
        } else if (c == '+' || c == '-') {
            if (buf.length() > 0)
                return false;
            bNegative = c == '-';
        } else {
            if (nMantissa >= PD_MANTISSA_LIMIT)
                bLong = true;
            else
                nMantissa = nMantissa * 10 + uint64_t(c - '0');
            ++nDigits;
            if (bDot)
                ++nDecimals;
        }
        buf.add(static_cast<uint8_t>(c));
        c = readByte();
        if (c < 0)
            return false;
    }
    // c is the byte that ended the token.
    if (bDot) {
        skip(-1);
        double dValue;
        if (bLong || nDigits == 0 || nDecimals > 22) {
            dValue = realOfToken(buf.text());
        } else {
            dValue = double(nMantissa) / g_adPowersOfTen[nDecimals];
            if (bNegative)
                dValue = -dValue;
        }
        if (dValue >= 32768.0 || dValue <= -32768.0)
            return false;
        skipWhite();
        *ppOut = new CPD_REAL(dValue);
        return true;
    }
    if (m_nMode == MODE_FILE && c == ' ' && buf.length() <= 10 && buf.length() > 0) {
        char acNext[8] = {0};
        uint32_t nRead = readBytes(acNext, 7);
        const char* pEnd = acNext;
        unsigned long nGen = generationOf(acNext, &pEnd);
        uint32_t nUsed = static_cast<uint32_t>(pEnd - acNext);
        if (nUsed >= 1 && nUsed < 5 && nUsed + 2 <= nRead && acNext[nUsed] == ' ' &&
            acNext[nUsed + 1] == 'R') {
            skip(-static_cast<int32_t>(nRead - nUsed - 2));
            skipWhite();
            *ppOut = new CPD_REF(m_pDoc, static_cast<uint32_t>(std::atoi(buf.text())),
                                 static_cast<uint32_t>(nGen));
            return true;
        }
        if (nRead)
            skip(-static_cast<int32_t>(nRead));
    }
    skip(-1);
    if (buf.length() == 0) {
        if (m_nMode == MODE_FILE)
            return false;
        for (;;) {
            int k = readByte();
            if (k < 0 || isWhite(k))
                break;
        }
        *ppOut = new CPD_KEYWORD();
        return true;
    }
    skipWhite();
    int32_t nValue;
    if (bLong)
        nValue = intOfToken(buf.text());
    else
        nValue = static_cast<int32_t>(bNegative ? -static_cast<int64_t>(nMantissa) : static_cast<int64_t>(nMantissa));
    *ppOut = new CPD_INT(nValue);
    return true;
}
