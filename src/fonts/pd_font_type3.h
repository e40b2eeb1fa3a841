#pragma once
// Type 3 fonts: glyphs drawn by content streams of the font itself. Advances
// come from Widths through the font matrix; a glyph's box is measured from the
// points its procedure draws. No font program exists, so the host is shown a
// regular installed fallback font under the fixed name "embended".

#include <cstdint>

#include "base/pd_matrix.h"
#include "fonts/pd_font.h"

class CPD_NAME;

// One CharProcs entry. The box is the one d0 or d1 declared (glyph space).
struct PD_TYPE3_GLYPH
{
    CPD_NAME* name;            // the CharProcs key, borrowed
    CPD_OBJ* proc;             // the procedure value, borrowed (resolved on use)
    PD_GLYPH_OUTLINE* outline; // owned, made by the first successful run
    double wy;
    double llx;
    double lly;
    double urx;
    double ury;
};

class CPD_FONT_TYPE3 : public CPD_FONT
{
public:
    // Resolving the dictionary's values may throw what the lookups throw.
    explicit CPD_FONT_TYPE3(CPD_DICT* pDict);
    ~CPD_FONT_TYPE3() override;

    // 10 without Widths; a code outside them advances by 0.
    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    // The FontBBox through the matrix, or when it has no positive area the
    // union of the boxes the glyph procedures declare.
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;

    // The outline of a one-byte code: by the Differences name, or through the
    // character it stands for and the sorted names. Null when there is none.
    PD_GLYPH_OUTLINE* glyphOutline(const uint8_t* pCode);
    // Runs the procedure of entry nIndex once; null when it has none or its
    // run fails (a failed glyph is tried again on the next request).
    PD_GLYPH_OUTLINE* loadGlyph(uint32_t nIndex);
    // Index of the entry with that name, or -1.
    int32_t findGlyph(const uint8_t* pName, uint32_t nLength) const;

    CPD_DICT* m_pCharProcs;     // borrowed, or null
    double m_bbox[4];           // llx, lly, urx, ury; all 0 when absent
    PD_MATRIX m_fontMatrix;
    int32_t m_nFirstChar;
    int32_t m_nLastChar;
    double* m_pWidths;          // glyph-space widths, or null
    uint32_t m_nWidths;
    uint32_t m_nGlyphs;
    PD_TYPE3_GLYPH* m_pGlyphs;  // sorted by name, byte order

private:
    void readFontMatrix(CPD_DICT* pDict);
    void readWidths(CPD_DICT* pDict);
    void buildGlyphTable();
    void release();
};
