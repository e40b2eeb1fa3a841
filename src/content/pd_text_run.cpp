#include "content/pd_text_run.h"

#include <cstring>

#include "content/pd_outline_box.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_encoding.h"
#include "objects/pd_pool.h"
#include "velmor/kelvane.h"

namespace {

// The font kinds whose classes measure advances and give outlines.
bool measuresGlyphs(PdFontKind nKind)
{
    switch (nKind) {
    case PD_FONTKIND_TYPE0:
    case PD_FONTKIND_TYPE1:
    case PD_FONTKIND_TYPE3:
    case PD_FONTKIND_TRUETYPE:
    case PD_FONTKIND_CIDTYPE0:
    case PD_FONTKIND_CIDTYPE2:
        return true;
    default:
        return false;
    }
}

} // namespace

PD_TEXT_RUN::PD_TEXT_RUN()
    : m_pBytes(nullptr), m_pFont(nullptr), m_box{0, 0, 0, 0}, m_nIndex(-1), m_nLength(0), m_nSingle(1),
      m_pValue(nullptr), m_pWinAnsi(nullptr), m_nRoom(0)
{
    m_pValue = new uint16_t[1]();
    m_pWinAnsi = new PD_ENC_NAMED(PD_BUILTIN_WINANSI);
}

PD_TEXT_RUN::~PD_TEXT_RUN()
{
    KlvFree(m_pBytes);
    delete[] m_pValue;
    delete m_pWinAnsi;
}

void PD_TEXT_RUN::setString(const uint8_t* pBytes, uint32_t nLength)
{
    if (nLength > 0xFFFFFFFFu - 2)
        pdThrowNoMemory();
    if (!m_pBytes || m_nRoom < nLength + 2) {
        uint8_t* p = static_cast<uint8_t*>(KlvAllocate(0, nLength + 2));
        if (!p)
            pdThrowNoMemory();
        KlvFree(m_pBytes);
        m_pBytes = p;
        m_nRoom = nLength + 2;
    }
    if (nLength)
        std::memcpy(m_pBytes, pBytes, nLength);
    m_pBytes[nLength] = 0;
    m_pBytes[nLength + 1] = 0;
    m_nLength = nLength;
    m_nIndex = -1;
}

uint32_t PD_TEXT_RUN::codeAt(int32_t i) const
{
    const uint8_t* p = codeBytes(i);
    return bytesPerCode() == 2 ? (uint32_t(p[0]) << 8) | p[1] : p[0];
}

int32_t PD_TEXT_RUN::nextCode()
{
    if (!m_pFont)
        return -2;
    if (!m_pFont->encoding())
        return -3;
    uint64_t nNext = uint64_t(int64_t(m_nIndex) + 1);
    if (!m_pBytes || nNext * bytesPerCode() >= m_nLength || nNext > INT32_MAX)
        return -1;
    m_nIndex = int32_t(nNext);
    return m_nIndex;
}

PD_ADVANCE PD_TEXT_RUN::advanceOf(int32_t i)
{
    PD_ADVANCE adv{0, 0};
    if (m_pBytes && m_pFont && measuresGlyphs(m_pFont->m_nKind))
        m_pFont->getAdvance(codeBytes(i), &adv);
    return adv;
}

uint32_t PD_TEXT_RUN::valuesOf(int32_t i, const uint16_t** ppValues)
{
    *ppValues = m_pValue;
    if (!m_pBytes || !m_pFont || !m_pFont->encoding())
        return 0;
    uint32_t dwCode = codeAt(i);
    if (m_pFont->m_pToUnicode) {
        const PD_TOUNICODE_MAP& map = *m_pFont->m_pToUnicode;
        const PD_TOUNICODE_ENTRY* pEntry = map.findMapping(uint16_t(dwCode));
        if (pEntry) {
            *ppValues = map.units(*pEntry);
            return map.unitCount(*pEntry);
        }
    }
    m_pValue[0] = m_pFont->encoding()->unicodeOf(dwCode);
    return m_nSingle;
}

uint16_t PD_TEXT_RUN::fallbackOf(int32_t i)
{
    if (!m_pBytes)
        return 0;
    if (!m_pFont || !m_pFont->encoding() || bytesPerCode() == 1)
        return uint32_t(i) < m_nLength ? m_pWinAnsi->unicodeOf(m_pBytes[i]) : 0;
    return uint16_t(codeAt(i));
}

uint32_t PD_TEXT_RUN::glyphBox(int32_t i)
{
    m_box = PD_GLYPH_BOX{0, 0, 0, 0};
    if (!m_pBytes)
        return BOX_NO_STRING;
    if (!m_pFont)
        return PD_GLYPH_NONE;
    if (!m_pFont->encoding())
        return BOX_NO_OUTLINE;
    switch (m_pFont->m_nKind) {
    case PD_FONTKIND_TYPE0:
    case PD_FONTKIND_TYPE1:
    case PD_FONTKIND_TRUETYPE:
    case PD_FONTKIND_CIDTYPE0: {
        uint32_t dwStatus = m_pFont->getGlyphBox(codeBytes(i), &m_box);
        if (dwStatus != PD_GLYPH_OK)
            m_box = PD_GLYPH_BOX{0, 0, 0, 0};
        return dwStatus;
    }
    default:
        break;
    }
    // The other kinds are measured from their outlines.
    PD_GLYPH_OUTLINE* pOutline = measuresGlyphs(m_pFont->m_nKind) ? m_pFont->getGlyphOutline(codeBytes(i)) : nullptr;
    if (!pOutline)
        return BOX_NO_OUTLINE;
    m_box = measureOutline(*pOutline);
    return PD_GLYPH_OK;
}
