/*
 * Builds a table from glyph number to UTF-16 text out of a 'cmap', which maps the other way.
 * read() clears the table, picks one subtable and passes it to the reader for its format; the
 * reader works out pairs of character and glyph, and map() filters them and fills m_units for
 * textOf(). The readers check sizes against the bytes left in the whole 'cmap', not against the
 * subtable's own length field.
 */
#include "fonts/pd_glyph_unicode.h"

#include <cstddef>

namespace {

// Glyph numbers are 16 bits; a larger one in a damaged table is dropped.
const uint32_t MAX_GLYPHS = 65536;
// Format 12 groups of a damaged table may claim every character.
const uint32_t MAX_CHARS = 0x110000;

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Leaving out control characters also leaves out character 0, so a first unit of 0 in m_units can
// mean that the glyph has no text.
bool isPrivateOrControl(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 ||
           (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

void PD_GLYPH_UNICODE::map(uint32_t dwChar, uint32_t dwGlyph)
{
    if (dwGlyph == 0 || dwGlyph >= MAX_GLYPHS || isPrivateOrControl(dwChar))
        return;
    // The vector grows to the highest glyph mapped so far, two units for each: glyph 5 needs 12
    // units and starts at index 10.
    if (m_units.size() < 2 * (size_t(dwGlyph) + 1))
        m_units.resize(2 * (size_t(dwGlyph) + 1), 0);
    uint16_t* pSlot = &m_units[2 * size_t(dwGlyph)];
    // The subtables list characters in ascending order: the first one stays.
    if (pSlot[0] != 0)
        return;
    if (dwChar < 0x10000) {
        pSlot[0] = static_cast<uint16_t>(dwChar);
    } else {
        dwChar -= 0x10000;
        pSlot[0] = static_cast<uint16_t>(0xD800 + (dwChar >> 10));
        pSlot[1] = static_cast<uint16_t>(0xDC00 + (dwChar & 0x3FF));
    }
}

bool PD_GLYPH_UNICODE::readFormat4(const uint8_t* p, uint32_t nSize)
{
    if (nSize < 14)
        return false;
    uint32_t nSegs = be16(p + 6) / 2u;
    // Four arrays of nSegs 16-bit values follow the 14-byte header, with a 2-byte gap after the
    // first: 3 segments need 40 bytes.
    if (14 + 8 * size_t(nSegs) + 2 > nSize)
        return false;
    const uint8_t* pEnd = p + 14;
    const uint8_t* pStart = pEnd + 2 * nSegs + 2;
    const uint8_t* pDelta = pStart + 2 * nSegs;
    const uint8_t* pRangeOffset = pDelta + 2 * nSegs;
    for (uint32_t i = 0; i < nSegs; ++i) {
        uint32_t dwStart = be16(pStart + 2 * i);
        uint32_t dwEnd = be16(pEnd + 2 * i);
        uint16_t wDelta = be16(pDelta + 2 * i);
        uint16_t wRangeOffset = be16(pRangeOffset + 2 * i);
        for (uint32_t c = dwStart; c <= dwEnd && c != 0xFFFF; ++c) {
            uint32_t dwGlyph;
            if (wRangeOffset == 0) {
                // The sum wraps at 16 bits, so a delta can also lower the number: 0x41 plus 0xFFE3
                // gives glyph 36.
                dwGlyph = static_cast<uint16_t>(c + wDelta);
            } else {
                // A range offset counts from its own place in the table, so that place is added to
                // it, with two bytes for each character into the segment.
                size_t nAt = size_t(pRangeOffset + 2 * i - p) + wRangeOffset + 2 * size_t(c - dwStart);
                if (nAt + 2 > nSize)
                    break;
                dwGlyph = be16(p + nAt);
                if (dwGlyph != 0)
                    dwGlyph = static_cast<uint16_t>(dwGlyph + wDelta);
            }
            map(c, dwGlyph);
        }
    }
    return true;
}

bool PD_GLYPH_UNICODE::readFormat6(const uint8_t* p, uint32_t nSize)
{
    if (nSize < 10)
        return false;
    uint32_t dwFirst = be16(p + 6);
    uint32_t nCount = be16(p + 8);
    if (10 + 2 * size_t(nCount) > nSize)
        return false;
    for (uint32_t i = 0; i < nCount; ++i)
        map(dwFirst + i, be16(p + 10 + 2 * i));
    return true;
}

bool PD_GLYPH_UNICODE::readFormat12(const uint8_t* p, uint32_t nSize)
{
    if (nSize < 16)
        return false;
    uint32_t nGroups = be32(p + 12);
    // Dividing the bytes left avoids a product that a huge nGroups could overflow.
    if (nGroups > (nSize - 16) / 12)
        return false;
    for (uint32_t i = 0; i < nGroups; ++i) {
        const uint8_t* g = p + 16 + 12 * size_t(i);
        uint32_t dwStart = be32(g), dwEnd = be32(g + 4), dwGlyph = be32(g + 8);
        if (dwStart > dwEnd || dwEnd >= MAX_CHARS)
            continue;
        // Stopping at the first glyph number beyond 16 bits limits a group to 65536 steps,
        // whatever range it claims.
        for (uint32_t c = dwStart; c <= dwEnd && dwGlyph + (c - dwStart) < MAX_GLYPHS; ++c)
            map(c, dwGlyph + (c - dwStart));
    }
    return true;
}

bool PD_GLYPH_UNICODE::read(const uint8_t* pTable, uint32_t nSize)
{
    m_units.clear();
    if (!pTable || nSize < 4)
        return false;
    uint32_t nRecords = be16(pTable + 2);
    // The best subtable: format 12 over the others.
    uint32_t dwBest = 0, nBestFormat = 0;
    for (uint32_t i = 0; i < nRecords && 4 + 8 * size_t(i) + 8 <= nSize; ++i) {
        const uint8_t* r = pTable + 4 + 8 * size_t(i);
        uint16_t wPlatform = be16(r), wEncoding = be16(r + 2);
        uint32_t dwOffset = be32(r + 4);
        bool bUnicode = wPlatform == 0 || (wPlatform == 3 && (wEncoding == 1 || wEncoding == 10));
        if (!bUnicode || dwOffset > nSize - 2)
            continue;
        uint32_t nFormat = be16(pTable + dwOffset);
        bool bKnown = nFormat == 4 || nFormat == 6 || nFormat == 12;
        // The first known subtable is kept unless a format 12 one follows; a format 4 does not
        // displace a format 6.
        if (bKnown && (nBestFormat == 0 || (nFormat == 12 && nBestFormat != 12))) {
            dwBest = dwOffset;
            nBestFormat = nFormat;
        }
    }
    if (nBestFormat == 0)
        return false;
    const uint8_t* p = pTable + dwBest;
    uint32_t nLeft = nSize - dwBest;
    // The choice is final: if the reader refuses the subtable, no other is tried. m_units is then
    // still empty, as the readers check their sizes before the first map().
    switch (nBestFormat) {
    case 4: return readFormat4(p, nLeft);
    case 6: return readFormat6(p, nLeft);
    default: return readFormat12(p, nLeft);
    }
}

// The text lies inside m_units, so the next read() invalidates the pointer. *ppUnits is left alone
// when the result is 0.
uint32_t PD_GLYPH_UNICODE::textOf(uint32_t dwGlyph, const uint16_t** ppUnits) const
{
    if (2 * size_t(dwGlyph) + 1 >= m_units.size() || m_units[2 * size_t(dwGlyph)] == 0)
        return 0;
    *ppUnits = &m_units[2 * size_t(dwGlyph)];
    return m_units[2 * size_t(dwGlyph) + 1] != 0 ? 2 : 1;
}
