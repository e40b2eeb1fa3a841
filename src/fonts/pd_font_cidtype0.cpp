#include "fonts/pd_font_cidtype0.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_FONT_FORMATS_H

#include "filters/pd_stream.h"
#include "fonts/pd_font_cidtype2.h"

CPD_FONT_CIDTYPE0::CPD_FONT_CIDTYPE0(CPD_DICT* pDict)
    : CPD_FONT_FREETYPE(PD_FONTKIND_CIDTYPE0), m_nCidCount(0), m_bLoadByCid(false)
{
    const char* szBaseFont = readCidDeclaration(pDict);

    m_cidWidths = readCidWidths(pDict);

    CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
    if (pDesc) {
        if (CPD_STREAM* pProgram = tryAs<CPD_STREAM>(pDesc->getKey("FontFile3")))
            writeEmbeddedProgram(pProgram, PD_TEMP_CT0);
    }

    PD_FONT_MATCH match = describeCidFont(this, readEvidence(pDict, pDesc, true), szBaseFont,
                                          m_bEmbedded ? m_szProgram : nullptr, PD_FONTKIND_CIDTYPE0);
    if (!m_bEmbedded)
        copyCutString(m_szProgram, sizeof(m_szProgram), match.szPath);

    if (!openFace())
        pdThrowMalformed();
    buildCidMap();
}

void CPD_FONT_CIDTYPE0::buildCidMap()
{
    // FreeType answers the charset's CID of a glyph only for CID-keyed programs.
    FT_UInt nCid = 0;
    if (m_nGlyphs == 0 || FT_Get_CID_From_Glyph_Index(getFace(), 0, &nCid) != 0)
        return;
    m_pGlyphCids = newHostArray<uint16_t>(m_nGlyphs);
    uint32_t nMaxCid = 0;
    for (uint32_t g = 0; g < m_nGlyphs; ++g) {
        nCid = 0;
        if (FT_Get_CID_From_Glyph_Index(getFace(), g, &nCid) != 0 || nCid > 0xFFFF)
            nCid = 0;
        m_pGlyphCids[g] = static_cast<uint16_t>(nCid);
        if (nCid > nMaxCid)
            nMaxCid = nCid;
    }
    m_nCidCount = nMaxCid + 1;
    m_pCidGlyphs = newZeroedHostArray<uint16_t>(m_nCidCount);
    // Glyph 0 takes part in no match; a later glyph wins over an earlier one.
    for (uint32_t g = 1; g < m_nGlyphs && g <= 0xFFFF; ++g)
        if (m_pGlyphCids[g])
            m_pCidGlyphs[m_pGlyphCids[g]] = static_cast<uint16_t>(g);
    // A bare CID-keyed program is loaded by CID: FreeType maps it to a glyph itself.
    m_bLoadByCid = !FT_IS_SFNT(getFace());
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
    FT_Face face = getFace();
    const char* szFormat = face ? FT_Get_Font_Format(face) : nullptr;
    if (szFormat && std::strcmp(szFormat, "CFF") == 0 && dwCid < m_nGlyphs)
        *pdwGlyph = dwCid;
    return PD_GLYPH_OK;
}

bool CPD_FONT_CIDTYPE0::loadGlyph(uint32_t dwGlyph, bool)
{
    FT_Face face = getFace();
    if (!face || dwGlyph >= m_nGlyphs)
        return false;
    uint32_t dwIndex = m_bLoadByCid && m_pGlyphCids ? m_pGlyphCids[dwGlyph] : dwGlyph;
    return FT_Load_Glyph(face, dwIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                              FT_LOAD_IGNORE_TRANSFORM) == 0;
}

double CPD_FONT_CIDTYPE0::declaredWidth(const uint8_t* pCode, uint32_t, double dProgramWidth) const
{
    // The widths belong to the CID: CIDs sharing a glyph (glyph 0 above all)
    // keep their own widths.
    return m_cidWidths.bPresent ? m_cidWidths.widthOf(codeOf(pCode) & 0xFFFF) * 0.001 : dProgramWidth;
}
