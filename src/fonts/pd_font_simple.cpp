/*
 * Keeps the declared widths of one-byte codes and remembers which glyph each code led to.
 * readWidths fills the table that declaredWidth serves and widthSample condenses for
 * matchInstalled, so it has to run before a match is asked for. getGlyphIndex leaves the search
 * itself to the derived class's findGlyphIndex and stores what it finds; forgetCodeGlyphs must
 * follow any change to the encodings, or old glyphs would still be served.
 */
#include "fonts/pd_font_simple.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int16_t clampShort(int32_t n)
{
    return static_cast<int16_t>(n < -32768 ? -32768 : (n > 32767 ? 32767 : n));
}

// The installed-font match compares whole thousandths: the fraction is cut.
int16_t sampleWidth(double dWidth)
{
    // The clamp comes before the cast because converting a double outside the 16-bit range is
    // undefined; 277.8 becomes 277.
    return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, dWidth)));
}

int32_t intValue(CPD_OBJ* pValue, int32_t nDefault)
{
    CPD_INT* pInt = tryAs<CPD_INT>(pValue);
    return pInt ? pInt->value() : nDefault;
}

} // namespace

CPD_FONT_SIMPLE::CPD_FONT_SIMPLE(PdFontKind nKind)
    : CPD_FONT_FREETYPE(nKind), m_nFirstChar(0), m_nLastChar(0), m_nWidths(0)
{
    forgetCodeGlyphs();
}

void CPD_FONT_SIMPLE::readWidths(CPD_DICT* pDict)
{
    m_nFirstChar = clampShort(intValue(pDict->getKey("FirstChar"), 0));
    m_nLastChar = clampShort(intValue(pDict->getKey("LastChar"), 0));
    CPD_ARRAY* pWidths = tryAs<CPD_ARRAY>(pDict->getKey("Widths"));
    if (!pWidths)
        return;
    uint32_t nCount = pWidths->count();
    // m_nWidths has 16 bits: a count of 65536 would wrap to 0 without this cap.
    if (nCount > 0xFFFF)
        nCount = 0xFFFF;
    m_pWidths = newHostArray<double>(nCount);
    m_nWidths = static_cast<uint16_t>(nCount);
    // Widths as written: producers write 277.8 as readily as 278, and a cut
    // fraction adds up along a line.
    for (uint32_t i = 0; i < nCount; ++i) {
        m_pWidths[i] = 0.0;
        tryNumber(pWidths->at(i), &m_pWidths[i]);
    }
}

PD_WIDTH_SAMPLE CPD_FONT_SIMPLE::widthSample() const
{
    PD_WIDTH_SAMPLE sample;
    std::memset(&sample, 0, sizeof(sample));
    sample.nWidths = m_nWidths;
    sample.unitsPerEm = 1000;
    if (!m_pWidths)
        return sample;
    const PD_ENCODING* pEncoding = encoding();
    for (int32_t nCode = m_nFirstChar; nCode <= m_nLastChar; ++nCode) {
        int32_t nIndex = nCode - m_nFirstChar;
        if (nIndex >= m_nWidths)
            break; // Widths shorter than the code range: no width beyond its end
        uint32_t dwChar = pEncoding ? pEncoding->unicodeOf(static_cast<uint32_t>(nCode)) : static_cast<uint32_t>(nCode);
        int nSlot = sampleSlotOf(dwChar);
        if (nSlot < 0)
            continue;
        sample.codes[nSlot] = static_cast<uint16_t>(dwChar);
        sample.widths[nSlot] = sampleWidth(m_pWidths[nIndex]);
        ++sample.nFound;
    }
    // The width most codes share (more than half): the filler of unused codes.
    std::vector<int16_t> sorted;
    sorted.reserve(m_nWidths);
    for (uint16_t i = 0; i < m_nWidths; ++i)
        sorted.push_back(sampleWidth(m_pWidths[i]));
    std::sort(sorted.begin(), sorted.end());
    // Equal widths are neighbours after the sort, so a run length counts them. For 250, 600, 600,
    // 600 the run of 600 reaches 3, and 2 * 3 > 4 makes 600 the filler; exactly half is not
    // enough, and nFiller then stays 0.
    for (size_t i = 0, nRun = 0; i < sorted.size(); ++i) {
        nRun = i > 0 && sorted[i] == sorted[i - 1] ? nRun + 1 : 1;
        if (2 * nRun > sorted.size())
            sample.nFiller = sorted[i];
    }
    return sample;
}

PD_FONT_MATCH CPD_FONT_SIMPLE::matchInstalled(const PD_FONT_EVIDENCE& evidence) const
{
    PD_WIDTH_SAMPLE sample = widthSample();
    PD_FONT_MATCH match;
    matchPdfFont(evidence, &sample, &match);
    return match;
}

double CPD_FONT_SIMPLE::declaredWidth(const uint8_t* pCode, uint32_t, double dProgramWidth) const
{
    // With FirstChar 32, code 65 reads entry 33, and a width of 722 gives 0.722 em. Code 31 gives
    // -1 and falls back on the program's width.
    int32_t nIndex = static_cast<int32_t>(codeOf(pCode)) - m_nFirstChar;
    if (m_pWidths && nIndex >= 0 && nIndex < m_nWidths)
        return m_pWidths[nIndex] * 0.001;
    return dProgramWidth;
}

void CPD_FONT_SIMPLE::forgetCodeGlyphs()
{
    // Only the flags are cleared: a glyph number is read only while its flag is set.
    std::memset(m_abCodeGlyphKnown, 0, sizeof m_abCodeGlyphKnown);
}

uint32_t CPD_FONT_SIMPLE::getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph)
{
    *pdwGlyph = 0;
    // hasFace also accepts a released face without opening it again, so a remembered code is
    // answered with the face still closed.
    if (!m_pdfDesc.encoding || !hasFace())
        return PD_GLYPH_NONE;
    uint32_t dwCode = codeOf(pCode);
    if (dwCode < 256 && m_abCodeGlyphKnown[dwCode]) {
        *pdwGlyph = m_adwCodeGlyph[dwCode];
        return PD_GLYPH_OK;
    }
    // A failure is not remembered and is searched again next time, while glyph 0 from a successful
    // search is kept like any other.
    if (!findGlyphIndex(dwCode, pdwGlyph)) {
        *pdwGlyph = 0;
        return PD_GLYPH_NONE;
    }
    if (dwCode < 256) {
        m_adwCodeGlyph[dwCode] = *pdwGlyph;
        m_abCodeGlyphKnown[dwCode] = 1;
    }
    return PD_GLYPH_OK;
}
