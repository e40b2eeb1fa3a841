#include "fonts/pd_font_cidtype0.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_FONT_FORMATS_H

#include "filters/pd_stream.h"
#include "fonts/pd_font_cidtype2.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_ft_glyph.h"
#include "platform/pd_platform.h"
#include "velmor/kelvane.h"

namespace {

template <class T>
T* allocArray(size_t nCount)
{
    T* p = static_cast<T*>(KlvAllocate(0, static_cast<uint32_t>((nCount ? nCount : 1) * sizeof(T))));
    if (!p)
        pdThrowNoMemory();
    return p;
}

} // namespace

CPD_FONT_CIDTYPE0::CPD_FONT_CIDTYPE0(CPD_DICT* pDict)
    : CPD_FONT(PD_FONTKIND_CIDTYPE0), m_face(nullptr), m_pCidWidths(nullptr), m_pAdvanceCache(nullptr),
      m_pBoxCache(nullptr), m_bTempWritten(0), m_nGlyphs(0), m_pCidGlyphs(nullptr), m_nCidCount(0),
      m_pGlyphCids(nullptr), m_bLoadByCid(false)
{
    m_szProgram[0] = 0;
    m_szTemp[0] = 0;
    try {
        freeWidthSample();
        m_pdfDesc.setPath(nullptr);
        m_pdfDesc.style = 0;
        m_pdfDesc.scaleX = 1.0;
        m_pdfDesc.scaleY = 1.0;

        CPD_NAME* pBaseFont = tryAs<CPD_NAME>(pDict->getKey("BaseFont"));
        const char* szBaseFont = pBaseFont ? pBaseFont->text() : "";
        m_pdfDesc.setName(szBaseFont);
        m_pdfDesc.encodingKind = PD_ENCKIND_ABSENT;
        m_pdfDesc.setEncoding(new PD_ENC_IDENTITY());
        m_useDesc.encodingKind = PD_ENCKIND_ABSENT;
        m_pdfDesc.fontKind = fontKindOf(pDict->getKey("Subtype"));

        m_pCidWidths = readCidWidths(pDict);

        CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
        if (pDesc) {
            CPD_STREAM* pProgram = tryAs<CPD_STREAM>(pDesc->getKey("FontFile3"));
            if (pProgram) {
                m_bEmbedded = 1;
                m_nProgram = PD_PROGRAM_EMBEDDED;
                makeTempFontName(PD_TEMP_CT0, m_szTemp);
                copyCutString(m_szProgram, sizeof(m_szProgram), m_szTemp);
                if (m_szTemp[0] && writeFontProgram(pProgram, m_szTemp, false))
                    m_bTempWritten = 1;
            }
            CPD_INT* pFlags = tryAs<CPD_INT>(pDesc->getKey("Flags"));
            if (pFlags)
                m_pdfDesc.style = styleFromDescriptorFlags(pFlags->value());
        }

        PD_FONT_MATCH match;
        matchCidFont(szBaseFont, m_pdfDesc.style, &match);
        if (m_bEmbedded) {
            m_useDesc.setFont(szBaseFont, m_szProgram, PD_FONTKIND_CIDTYPE0, m_pdfDesc.style, 1.0);
        } else {
            m_useDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, 1.0);
            copyCutString(m_szProgram, sizeof(m_szProgram), match.szPath);
        }
        m_matchDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, 1.0);

        FT_Library library = pdFreeTypeLibrary();
        if (!library || !m_szProgram[0] || FT_New_Face(library, m_szProgram, 0, &m_face) != 0) {
            m_face = nullptr;
            pdThrowMalformed();
        }

        m_nGlyphs = m_face->num_glyphs > 0 ? static_cast<uint32_t>(m_face->num_glyphs) : 0;
        m_pAdvanceCache = newGlyphCache(m_nGlyphs, 2);
        m_pBoxCache = newGlyphCache(m_nGlyphs, 4);
        buildCidMap();

        FT_UInt nResolution = static_cast<FT_UInt>(faceUnitsPerEm(m_face));
        FT_Set_Char_Size(m_face, 64, 64, nResolution, nResolution);
    } catch (...) {
        release();
        throw;
    }
}

CPD_FONT_CIDTYPE0::~CPD_FONT_CIDTYPE0()
{
    release();
}

void CPD_FONT_CIDTYPE0::release()
{
    if (m_face) {
        FT_Done_Face(m_face);
        m_face = nullptr;
    }
    if (m_bTempWritten) {
        removeFile(m_szTemp);
        m_bTempWritten = 0;
    }
    KlvFree(m_pCidWidths);
    m_pCidWidths = nullptr;
    KlvFree(m_pAdvanceCache);
    m_pAdvanceCache = nullptr;
    KlvFree(m_pBoxCache);
    m_pBoxCache = nullptr;
    KlvFree(m_pCidGlyphs);
    m_pCidGlyphs = nullptr;
    KlvFree(m_pGlyphCids);
    m_pGlyphCids = nullptr;
    m_nCidCount = 0;
    m_nGlyphs = 0;
}

void CPD_FONT_CIDTYPE0::buildCidMap()
{
    // FreeType answers the charset's CID of a glyph only for CID-keyed programs.
    FT_UInt nCid = 0;
    if (m_nGlyphs == 0 || FT_Get_CID_From_Glyph_Index(m_face, 0, &nCid) != 0)
        return;
    m_pGlyphCids = allocArray<uint16_t>(m_nGlyphs);
    uint32_t nMaxCid = 0;
    for (uint32_t g = 0; g < m_nGlyphs; ++g) {
        nCid = 0;
        if (FT_Get_CID_From_Glyph_Index(m_face, g, &nCid) != 0 || nCid > 0xFFFF)
            nCid = 0;
        m_pGlyphCids[g] = static_cast<uint16_t>(nCid);
        if (nCid > nMaxCid)
            nMaxCid = nCid;
    }
    m_nCidCount = nMaxCid + 1;
    m_pCidGlyphs = allocArray<uint16_t>(m_nCidCount);
    std::memset(m_pCidGlyphs, 0, m_nCidCount * sizeof(uint16_t));
    // Glyph 0 takes part in no match; a later glyph wins over an earlier one.
    for (uint32_t g = 1; g < m_nGlyphs && g <= 0xFFFF; ++g)
        if (m_pGlyphCids[g])
            m_pCidGlyphs[m_pGlyphCids[g]] = static_cast<uint16_t>(g);
    // A bare CID-keyed program is loaded by CID: FreeType maps it to a glyph itself.
    m_bLoadByCid = !FT_IS_SFNT(m_face);
}

uint32_t CPD_FONT_CIDTYPE0::getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph)
{
    *pdwGlyph = 0;
    if (!m_pdfDesc.encoding)
        return PD_GLYPH_NONE;
    uint32_t dwCid = codeOf(pCode);
    if (m_pCidGlyphs) {
        if (dwCid < m_nCidCount)
            *pdwGlyph = m_pCidGlyphs[dwCid];
        return PD_GLYPH_OK;
    }
    // A program that is not CID-keyed has string numbers in its charset, not
    // CIDs: its glyphs are taken in CID order. Other programs (an installed
    // TrueType file) have no charset at all.
    const char* szFormat = m_face ? FT_Get_Font_Format(m_face) : nullptr;
    if (szFormat && std::strcmp(szFormat, "CFF") == 0 && dwCid < m_nGlyphs)
        *pdwGlyph = dwCid;
    return PD_GLYPH_OK;
}

bool CPD_FONT_CIDTYPE0::loadGlyph(uint32_t dwGlyph)
{
    if (!m_face || dwGlyph >= m_nGlyphs)
        return false;
    FT_UInt nIndex = dwGlyph;
    if (m_bLoadByCid && m_pGlyphCids)
        nIndex = m_pGlyphCids[dwGlyph];
    return loadUnscaledGlyph(m_face, nIndex, false);
}

uint32_t CPD_FONT_CIDTYPE0::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    double* pEntry = m_pAdvanceCache + 2 * static_cast<size_t>(dwGlyph);
    if (pEntry[0] == -1.0) {
        if (!loadGlyph(dwGlyph))
            return PD_GLYPH_LOAD_FAILED;
        double dUnits = faceUnitsPerEm(m_face);
        pEntry[0] = m_face->glyph->metrics.horiAdvance * m_useDesc.scaleX / dUnits;
        pEntry[1] = m_face->glyph->metrics.vertAdvance * m_useDesc.scaleY / dUnits;
        // The outline is loaded already: its box comes with it.
        double* pBox = m_pBoxCache + 4 * static_cast<size_t>(dwGlyph);
        if (pBox[2] < 0.0)
            measureLoadedGlyph(m_face, m_useDesc.scaleX, m_useDesc.scaleY, pBox);
    }
    // The widths belong to the CID: CIDs sharing a glyph (glyph 0 above all)
    // keep their own widths.
    pOut->dx = m_pCidWidths ? m_pCidWidths[codeOf(pCode) & 0xFFFF] * 0.001 : pEntry[0];
    pOut->dy = pEntry[1];
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_CIDTYPE0::getFontMetrics(PD_ADVANCE* pOut)
{
    pOut->dx = m_face ? m_face->max_advance_width / faceUnitsPerEm(m_face) : 0.0;
    pOut->dy = 1.0;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_CIDTYPE0::glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    double* pEntry = m_pBoxCache + 4 * static_cast<size_t>(dwGlyph);
    if (pEntry[2] < 0.0) {
        if (!loadGlyph(dwGlyph) || !measureLoadedGlyph(m_face, m_useDesc.scaleX, m_useDesc.scaleY, pEntry))
            return PD_GLYPH_LOAD_FAILED;
    }
    boxFromEntry(pEntry, pOut);
    return PD_GLYPH_OK;
}

PD_GLYPH_OUTLINE* CPD_FONT_CIDTYPE0::glyphOutline(const uint8_t* pCode)
{
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return nullptr;
    if (!loadGlyph(dwGlyph))
        return nullptr;
    return copyLoadedOutline(m_face, m_useDesc.scaleX, m_useDesc.scaleY, &m_outline);
}
