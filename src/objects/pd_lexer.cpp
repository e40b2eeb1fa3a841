#include "objects/pd_lexer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "objects/pd_security.h"

CPD_LEXER::CPD_LEXER(PD_BYTE_SOURCE* pSource) : m_nMode(MODE_FILE), m_pSource(pSource) {}

CPD_LEXER::~CPD_LEXER() {}

void CPD_LEXER::setSource(PD_BYTE_SOURCE* pSource)
{
    if (pSource != m_pSource.get())
        m_pSource.reset(pSource);
    m_pParens.reset();
    sourceReplaced();
}

std::unique_ptr<PD_BYTE_SOURCE> CPD_LEXER::exchangeSource(std::unique_ptr<PD_BYTE_SOURCE> pSource)
{
    m_pSource.swap(pSource);
    m_pParens.reset();
    sourceReplaced();
    return pSource;
}

void CPD_LEXER::skipWhiteSlow()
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

static void decryptString(CPD_STRING* pString, CPD_OBJECT_KEY* pKey)
{
    if (pKey && pString->length())
        pString->shrink(pKey->decrypt(pString->data(), pString->length()));
}

// The paren levels of a literal string that ran unclosed to the end of the
// data. The reconstruction scan tries an object at every byte after a failed
// parse, so each '(' inside such a run started another read to the end: a
// damaged file took time quadratic in its length. A string starting inside the
// run reads the same bytes in the same way from there on (a backslash escapes
// the byte after it; nothing else changes the levels), so it fails too exactly
// when the run's level never again drops below its level at the string's '('.
struct CPD_LEXER::PD_PAREN_RUN {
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

void CPD_LEXER::noteUnclosedString(uint32_t nStart)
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

bool CPD_LEXER::runsUnclosed(uint32_t nStart)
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
bool CPD_LEXER::literalFromHeld(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey)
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

bool CPD_LEXER::parseLiteralString(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey)
{
    if (m_nMode == MODE_CONTENT && literalFromHeld(ppOut, pKey))
        return true;
    const uint32_t nStart = tell();
    if (runsUnclosed(nStart)) {
        seek(m_pParens->nEnd); // where reading it would have stopped
        return false;
    }
    CPD_TOKEN_BUFFER buf;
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

bool CPD_LEXER::parseName(CPD_OBJ** ppOut)
{
    CPD_TOKEN_BUFFER buf;
    for (;;) {
        int c = readByte();
        if (c < 0)
            return false;
        if (isDelim(c)) {
            skip(-1);
            break;
        }
        // Only the bytes 0 to 32 end a name: a name written in raw UTF-8 (a
        // font named in Chinese, say) holds bytes above 127, which count as
        // white space everywhere else.
        if (c <= 32)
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
        for (unsigned char b : {' ', '\t', '\n', '\r'})
            an[b] = BLANK;
        an[uint8_t('>')] = END;
    }
};
constexpr PD_HEX_CLASSES g_hexClasses;

// The bytes of the hex string whose first byte c was just read, straight
// from the bytes the source holds, into pBytes (HELD_HEX_MAX of room), their
// count in *pnBytes; white space after the string is skipped. False, with
// nothing read, for all that the byte-by-byte path decides itself: a string
// that may reach past the bytes held or past that room, another white-space
// byte, a comment, a byte that is no hex digit.
bool CPD_LEXER::hexBytesFromHeld(int c, uint8_t* pBytes, uint32_t* pnBytes)
{
    int nHigh = g_hexClasses.an[c];
    if (nHigh < 0)
        return false;
    const uint8_t* const pBegin = m_pSource->heldNext();
    const uint8_t* const pEnd = m_pSource->heldEnd();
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
                if (nBytes == HELD_HEX_MAX)
                    return false;
                pBytes[nBytes++] = uint8_t(nHigh << 4 | nClass);
                nHigh = -1;
            }
        } else if (nClass == PD_HEX_CLASSES::END) {
            break;
        } else if (nClass != PD_HEX_CLASSES::BLANK) {
            return false;
        }
    }
    if (nHigh >= 0) {
        if (nBytes == HELD_HEX_MAX)
            return false;
        pBytes[nBytes++] = uint8_t(nHigh << 4); // an odd last digit is followed by 0
    }
    m_pSource->passHeld(static_cast<uint32_t>(p + 1 - pBegin));
    skipWhite();
    *pnBytes = nBytes;
    return true;
}

// The hex string read as hexBytesFromHeld reads it (text shown with CID
// fonts is mostly hex strings).
bool CPD_LEXER::hexFromHeld(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int c)
{
    uint8_t abBytes[HELD_HEX_MAX];
    uint32_t nBytes = 0;
    if (!hexBytesFromHeld(c, abBytes, &nBytes))
        return false;
    CPD_STRING* pString = new CPD_STRING(abBytes, nBytes);
    decryptString(pString, pKey);
    *ppOut = pString;
    return true;
}

bool CPD_LEXER::parseHexString(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int c)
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
    CPD_TOKEN_BUFFER bytes;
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

// true, false, null: the selecting byte has been read; nValue -1 is null.
bool CPD_LEXER::parseWord(CPD_OBJ** ppOut, const char* szRest, uint32_t nRest, int nValue)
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


// The number whose first byte c was just read, straight from the bytes the
// source holds (content streams are mostly numbers), without passing them:
// false for all that the byte-by-byte path decides itself: a token that may
// reach past the bytes held, a second dot or a sign inside, the mantissa
// limit, no digits, a real out of range.
bool CPD_LEXER::scanHeldNumber(int c, PD_HELD_NUMBER* pNumber)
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
    pNumber->nLength = static_cast<uint32_t>(p - pBegin);
    pNumber->bReal = bDot;
    if (bDot) {
        if (nDigits == 0 || nDecimals > 22)
            return false;
        double dValue = double(nMantissa) / g_adPowersOfTen[nDecimals];
        if (bNegative)
            dValue = -dValue;
        if (dValue >= 32768.0 || dValue <= -32768.0)
            return false;
        pNumber->dValue = dValue;
        return true;
    }
    pNumber->nValue =
        static_cast<int32_t>(bNegative ? -static_cast<int64_t>(nMantissa) : static_cast<int64_t>(nMantissa));
    return true;
}

bool CPD_LEXER::numberFromHeld(CPD_OBJ** ppOut, int c)
{
    PD_HELD_NUMBER number;
    if (!scanHeldNumber(c, &number))
        return false;
    m_pSource->passHeld(number.nLength);
    skipWhite();
    if (number.bReal)
        *ppOut = new CPD_REAL(number.dValue);
    else
        *ppOut = new CPD_INT(number.nValue);
    return true;
}

bool CPD_LEXER::numberInPlace(CPD_OBJ** ppOut, int c)
{
    return m_nMode == MODE_CONTENT && isNumberByte(c) && numberFromHeld(ppOut, c);
}

bool CPD_LEXER::integerInPlace(int c, int32_t* pnValue)
{
    PD_HELD_NUMBER number;
    if (m_nMode != MODE_CONTENT || !isNumberByte(c) || !scanHeldNumber(c, &number) || number.bReal)
        return false;
    m_pSource->passHeld(number.nLength);
    skipWhite();
    *pnValue = number.nValue;
    return true;
}


bool CPD_LEXER::readNumberToken(int c, PD_NUMBER_TOKEN* pToken)
{
    PD_NUMBER_TOKEN& t = *pToken;
    while (isNumberByte(c)) {
        if (c == '.') {
            if (t.bDot)
                return false;
            t.bDot = true;
        } else if (c == '+' || c == '-') {
            if (t.text.length() > 0)
                return false;
            t.bNegative = c == '-';
        } else {
            if (t.nMantissa >= PD_MANTISSA_LIMIT)
                t.bLong = true;
            else
                t.nMantissa = t.nMantissa * 10 + uint64_t(c - '0');
            ++t.nDigits;
            if (t.bDot)
                ++t.nDecimals;
        }
        t.text.add(static_cast<uint8_t>(c));
        c = readByte();
        if (c < 0)
            return false;
    }
    t.nEnd = c;
    return true;
}

bool CPD_LEXER::finishNumber(CPD_OBJ** ppOut, PD_NUMBER_TOKEN* pToken)
{
    PD_NUMBER_TOKEN& t = *pToken;
    skip(-1);
    if (t.bDot) {
        double dValue;
        if (t.bLong || t.nDigits == 0 || t.nDecimals > 22) {
            dValue = realOfToken(t.text.text());
        } else {
            dValue = double(t.nMantissa) / g_adPowersOfTen[t.nDecimals];
            if (t.bNegative)
                dValue = -dValue;
        }
        if (dValue >= 32768.0 || dValue <= -32768.0)
            return false;
        skipWhite();
        *ppOut = new CPD_REAL(dValue);
        return true;
    }
    if (t.text.length() == 0) {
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
    if (t.bLong)
        nValue = intOfToken(t.text.text());
    else
        nValue = static_cast<int32_t>(t.bNegative ? -static_cast<int64_t>(t.nMantissa)
                                                  : static_cast<int64_t>(t.nMantissa));
    *ppOut = new CPD_INT(nValue);
    return true;
}
