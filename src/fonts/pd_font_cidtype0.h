#pragma once
// CID-keyed descendant fonts with a compact font format program: the embedded
// FontFile3 program is written to a temporary file and opened with FreeType
// (without one, the matched installed TrueType file is opened). A code is a
// 2-byte CID, mapped to a glyph through the program's charset.

#include <cstdint>

#include "fontmatch/pd_font_select.h"
#include "fonts/pd_font.h"

typedef struct FT_FaceRec_* FT_Face;

class CPD_FONT_CIDTYPE0 : public CPD_FONT
{
public:
    // Throws the integer 0 when FreeType cannot open the program (embedded or
    // matched), so that the owning Type0 font has no descendant.
    explicit CPD_FONT_CIDTYPE0(CPD_DICT* pDict);
    ~CPD_FONT_CIDTYPE0() override;

    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;

    // The per-code geometry of this kind (see CPD_FONT::getGlyphBox).
    uint32_t glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);
    PD_GLYPH_OUTLINE* glyphOutline(const uint8_t* pCode);

    // The glyph whose charset entry is the code's CID, the highest such glyph
    // when there are several; glyph 0 when none. 0, or 8 without encoding.
    uint32_t getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph);

    FT_Face m_face;
    uint16_t* m_pCidWidths;    // 65536 widths, or null without W
    double* m_pAdvanceCache;   // two per glyph; -1.0 = not computed
    double* m_pBoxCache;       // four per glyph; a third member below 0.0 = not computed
    char m_szProgram[PD_FONT_PATH_SIZE];
    uint8_t m_bTempWritten;
    char m_szTemp[PD_PATH_BUFFER_SIZE];

private:
    void release();
    // Reads the charset's CIDs of every glyph through FreeType.
    void buildCidMap();
    // Loads a glyph unscaled; false when it cannot be loaded.
    bool loadGlyph(uint32_t dwGlyph);

    uint32_t m_nGlyphs;        // entries of each cache
    uint16_t* m_pCidGlyphs;    // glyph of each CID up to m_nCidCount, or null
    uint32_t m_nCidCount;
    uint16_t* m_pGlyphCids;    // charset CID of each glyph, or null (not CID-keyed)
    bool m_bLoadByCid;         // FreeType takes CIDs as glyph numbers of this program
};
