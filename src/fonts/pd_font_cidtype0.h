#pragma once
// CID-keyed descendant fonts with a compact font format program: the embedded
// FontFile3 program is written to a temporary file and opened with FreeType
// (without one, the matched installed TrueType file is opened). A code is a
// 2-byte CID, mapped to a glyph through the program's charset.

#include <cstdint>

#include "fonts/pd_font_cidtype2.h"
#include "fonts/pd_font_freetype.h"

class CPD_FONT_CIDTYPE0 : public CPD_FONT_FREETYPE
{
public:
    // Throws the integer 0 when FreeType cannot open the program (embedded or
    // matched), so that the owning Type0 font has no descendant.
    explicit CPD_FONT_CIDTYPE0(CPD_DICT* pDict);

    // The glyph whose charset entry is the code's CID, the highest such glyph
    // when there are several; glyph 0 when none. 0, or 8 without encoding.
    uint32_t getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph) override;

    PD_CID_WIDTHS m_cidWidths;

protected:
    // A bare CID-keyed program is loaded by CID (FreeType's glyph numbers),
    // always with the global advance width.
    bool loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance) override;
    // The W width of the CID.
    double declaredWidth(const uint8_t* pCode, uint32_t dwGlyph, double dProgramWidth) const override;

private:
    // Reads the charset's CIDs of every glyph through FreeType.
    void buildCidMap();

    PD_HOST_ARRAY<uint16_t> m_pCidGlyphs; // glyph of each CID up to m_nCidCount, or null
    uint32_t m_nCidCount;
    PD_HOST_ARRAY<uint16_t> m_pGlyphCids; // charset CID of each glyph, or null (not CID-keyed)
    bool m_bLoadByCid;                    // FreeType takes CIDs as glyph numbers of this program
};
