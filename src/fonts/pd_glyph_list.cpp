/*
 * Turns glyph names into Unicode text by binary search in PD_GLYPH_LIST and, for names it does not
 * hold, by taking the name apart. glyphNameText tries the whole name first, then hands each
 * component to appendComponent, which searches the list again before it reads the "uni" and "u"
 * forms. The components share one buffer and one count, which appendChar keeps within
 * PD_GLYPH_TEXT_MAX. readNumberedName works without the list.
 */
#include "fonts/pd_glyph_list.h"

#include <cstring>

#include "objects/pd_char_class.h"

int32_t lookupGlyphName(const char* szName)
{
    if (szName == nullptr)
        return -1;
    // The search relies on PD_GLYPH_LIST being sorted by unsigned bytes: an entry out of order
    // could be missed.
    int32_t nLow = 0;
    int32_t nHigh = static_cast<int32_t>(PD_GLYPH_LIST_COUNT) - 1;
    while (nLow <= nHigh)
    {
        int32_t nProbe = (nLow + nHigh) / 2;
        // strcmp compares as unsigned char, which is the order of the table.
        int nCmp = std::strcmp(szName, PD_GLYPH_LIST[nProbe].szName);
        if (nCmp == 0)
            return nProbe;
        if (nCmp < 0)
            nHigh = nProbe - 1;
        else
            nLow = nProbe + 1;
    }
    return -1;
}

uint16_t glyphNameUnicode(const char* szName)
{
    int32_t nIndex = lookupGlyphName(szName);
    return nIndex < 0 ? 0 : static_cast<uint16_t>(PD_GLYPH_LIST[nIndex].dwUnicode);
}

namespace {

// The value of n hexadecimal digits at p, or -1.
int32_t hexValue(const char* p, size_t n)
{
    // Callers pass at most six digits, so the value stays within 24 bits and cannot be mistaken
    // for the -1 of a bad digit.
    int32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = hexDigitValue(static_cast<unsigned char>(p[i]));
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

bool isSurrogate(int32_t v)
{
    return v >= 0xD800 && v <= 0xDFFF;
}

// Appends a character as UTF-16; false when there is no room.
bool appendChar(uint32_t c, uint16_t* pwUnits, uint32_t* pn)
{
    // Room for both units is checked before either is written, so a full buffer never ends in half
    // a pair. U+1F600 leaves 0xF600 after the subtraction and becomes 0xD83D 0xDE00.
    uint32_t nNeed = c >= 0x10000 ? 2 : 1;
    if (*pn + nNeed > PD_GLYPH_TEXT_MAX)
        return false;
    if (c >= 0x10000) {
        c -= 0x10000;
        pwUnits[(*pn)++] = static_cast<uint16_t>(0xD800 + (c >> 10));
        pwUnits[(*pn)++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
    } else {
        pwUnits[(*pn)++] = static_cast<uint16_t>(c);
    }
    return true;
}

// One component (n bytes at p) onto the text.
void appendComponent(const char* p, size_t n, uint16_t* pwUnits, uint32_t* pn)
{
    if (n == 0)
        return;
    char szComponent[64];
    if (n < sizeof szComponent) {
        std::memcpy(szComponent, p, n);
        szComponent[n] = 0;
        int32_t nIndex = lookupGlyphName(szComponent);
        if (nIndex >= 0) {
            // A listed name with value 0 gives no text and stops here, without being tried as a
            // "uni" or "u" form.
            if (PD_GLYPH_LIST[nIndex].dwUnicode != 0)
                appendChar(PD_GLYPH_LIST[nIndex].dwUnicode, pwUnits, pn);
            return;
        }
    }
    if (n >= 7 && std::strncmp(p, "uni", 3) == 0 && (n - 3) % 4 == 0) {
        // Every group must be a code unit outside the surrogates, or the
        // component means nothing.
        uint32_t nGroups = static_cast<uint32_t>((n - 3) / 4);
        for (uint32_t g = 0; g < nGroups; ++g) {
            int32_t v = hexValue(p + 3 + 4 * g, 4);
            if (v < 0 || isSurrogate(v))
                return;
        }
        // Nothing is written until all groups have passed, so a bad last group leaves no partial
        // text; only a full buffer cuts it short.
        for (uint32_t g = 0; g < nGroups; ++g)
            if (!appendChar(static_cast<uint32_t>(hexValue(p + 3 + 4 * g, 4)), pwUnits, pn))
                return;
        return;
    }
    if (n >= 5 && n <= 7 && p[0] == 'u') {
        int32_t v = hexValue(p + 1, n - 1);
        if (v >= 0 && !isSurrogate(v) && v <= 0x10FFFF)
            appendChar(static_cast<uint32_t>(v), pwUnits, pn);
    }
}

} // namespace

uint32_t glyphNameText(const char* szName, uint16_t* pwUnits)
{
    if (szName == nullptr)
        return 0;
    int32_t nIndex = lookupGlyphName(szName);
    if (nIndex >= 0) {
        if (PD_GLYPH_LIST[nIndex].dwUnicode == 0)
            return 0;
        pwUnits[0] = static_cast<uint16_t>(PD_GLYPH_LIST[nIndex].dwUnicode);
        return 1;
    }
    // A name like f_i.alt is cut to f_i. The loop's extra pass at i == nLength takes the last
    // component, which has no '_' after it.
    const char* pDot = std::strchr(szName, '.');
    size_t nLength = pDot ? static_cast<size_t>(pDot - szName) : std::strlen(szName);
    uint32_t n = 0;
    size_t nStart = 0;
    for (size_t i = 0; i <= nLength; ++i) {
        if (i == nLength || szName[i] == '_') {
            appendComponent(szName + nStart, i - nStart, pwUnits, &n);
            nStart = i + 1;
        }
    }
    return n;
}

// Letters are taken first, up to three, even where they could be hexadecimal digits: "a65" gives
// decimal 65 and hexadecimal 101, "g1A" only hexadecimal 26, and "cAB" fails because no digits
// remain. *pOut is written only on success.
bool readNumberedName(const char* szName, PD_NUMBERED_NAME* pOut)
{
    if (szName == nullptr)
        return false;
    size_t nPrefix = 0;
    while (nPrefix < 3 && ((szName[nPrefix] >= 'a' && szName[nPrefix] <= 'z') ||
                           (szName[nPrefix] >= 'A' && szName[nPrefix] <= 'Z')))
        ++nPrefix;
    size_t nDigits = std::strlen(szName) - nPrefix;
    if (nPrefix == 0 || nDigits == 0 || nDigits > 5)
        return false;
    const char* pDigits = szName + nPrefix;
    int32_t nDecimal = 0;
    for (size_t i = 0; i < nDigits && nDecimal >= 0; ++i)
        nDecimal = pDigits[i] >= '0' && pDigits[i] <= '9' ? nDecimal * 10 + (pDigits[i] - '0') : -1;
    // Four hexadecimal digits cannot exceed 0xFFFF, so only the decimal value needs the range
    // check below.
    int32_t nHex = nDigits <= 4 ? hexValue(pDigits, nDigits) : -1;
    if (nDecimal > 0xFFFF)
        nDecimal = -1;
    if (nDecimal < 0 && nHex < 0)
        return false;
    pOut->nPrefix = static_cast<uint32_t>(nPrefix);
    pOut->nDecimal = nDecimal;
    pOut->nHex = nHex;
    return true;
}
