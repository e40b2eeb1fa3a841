#pragma once
// Type 3 fonts: glyphs drawn by content streams of the font itself. Advances
// come from Widths through the font matrix; a glyph's box is measured from the
// points its procedure draws. No font program exists, so the host is shown a
// regular installed fallback font under the fixed name "embended".

#include <cstdint>
#include <memory>
#include <vector>

#include "base/pd_matrix.h"
#include "filters/pd_decode_budget.h"
#include "fonts/pd_font.h"

class CPD_NAME;
class PD_OBJ_CACHE;

// What the glyph procedures of one Type 3 font may decode between them, with
// the forms they paint: real procedures draw a few hundred bytes each.
const uint64_t PD_MAX_GLYPH_PROC_DATA = 64u << 20;

// What a glyph procedure declares with d0 or d1: wy and the glyph box, in
// glyph space.
struct PD_CHAR_METRICS
{
    double wy;
    double llx;
    double lly;
    double urx;
    double ury;
};

// Runs the glyph procedures of Type 3 fonts. A procedure is a content
// stream: the content code, which interprets them, implements this.
class PD_GLYPH_PROC_RUNNER
{
public:
    // Runs the procedure pProc: every path point, mapped into glyph space by
    // fontMatrix, into *pOutline (emptied first), and the operands of its
    // last d0 or d1 into *pMetrics (all 0 without either). pResources (the
    // font's Resources, or null) holds what the procedure paints. The
    // procedure and the forms it paints draw on *pBudget (the font's, for all
    // of its procedures). Throws what reading the stream throws; *pMetrics is
    // then left as it was.
    virtual void runGlyphProc(CPD_STREAM* pProc, const PD_MATRIX& fontMatrix, CPD_DICT* pResources,
                              PD_DECODE_BUDGET* pBudget, PD_GLYPH_OUTLINE* pOutline,
                              PD_CHAR_METRICS* pMetrics) const = 0;

protected:
    ~PD_GLYPH_PROC_RUNNER() = default;
};

// One CharProcs entry. The font keeps its own copy of the key and of the
// reference: the CharProcs dictionary may leave the cache while the font
// lives on.
struct PD_TYPE3_GLYPH
{
    uint32_t nName;                            // the key's bytes in the font's name block
    uint32_t nNameLength;
    PD_OBJ_CACHE* pDoc;                        // the procedure's reference: null when the value was none
    uint32_t nNum;
    uint32_t nGen;
    CPD_OBJ* pDirect;                          // a value written in place instead, borrowed (see buildGlyphTable)
    std::unique_ptr<PD_GLYPH_OUTLINE> outline; // made by the first successful run
    PD_CHAR_METRICS metrics;                   // what the run's d0 or d1 declared
};

class CPD_FONT_TYPE3 : public CPD_FONT
{
public:
    // pGlyphProcs (borrowed) runs the glyph procedures; without it no glyph
    // has an outline. Resolving the dictionary's values may throw what the
    // lookups throw.
    CPD_FONT_TYPE3(CPD_DICT* pDict, const PD_GLYPH_PROC_RUNNER* pGlyphProcs);

    // 10 without Widths; a code outside them advances by 0.
    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    // The FontBBox through the matrix, or when it has no positive area the
    // union of the boxes the glyph procedures declare.
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;

    // The outline of a one-byte code: by the Differences name, or through the
    // character it stands for and the sorted names. Null when there is none.
    PD_GLYPH_OUTLINE* getGlyphOutline(const uint8_t* pCode) override;
    // The outline flattened (CPD_FONT::getLetterBox); a glyph that paints
    // nothing of extent but moves the pen takes its advance along the
    // baseline. Some makers split every glyph into an inked one of no advance
    // and an inkless one that advances and carries the character: that
    // letter stands for the cell the pair fills, not for nothing.
    uint32_t getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override;
    // Runs the procedure of entry nIndex once; null when it has none or its
    // run fails (a failed glyph is tried again on the next request).
    PD_GLYPH_OUTLINE* loadGlyph(uint32_t nIndex);
    // Index of the entry with that name, or -1.
    int32_t findGlyph(const uint8_t* pName, uint32_t nLength) const;
    // The CharProcs key of entry nIndex, ended by a NUL.
    const char* glyphName(uint32_t nIndex) const { return m_glyphNames.data() + m_glyphs[nIndex].nName; }
    // The procedure value of entry nIndex resolved (loaded when it is not),
    // or null; throws what the lookup throws.
    CPD_OBJ* glyphProc(uint32_t nIndex) const;

    CPD_DICT* m_pResources;     // borrowed (kept loaded), or null
    double m_bbox[4];           // llx, lly, urx, ury; all 0 when absent
    PD_MATRIX m_fontMatrix;
    int32_t m_nFirstChar;
    int32_t m_nLastChar;
    PD_HOST_ARRAY<double> m_pWidths; // glyph-space widths, or null
    uint32_t m_nWidths;
    std::vector<PD_TYPE3_GLYPH> m_glyphs; // sorted by name, byte order
    std::vector<char> m_glyphNames;       // the keys of m_glyphs, each followed by a NUL

private:
    void readFontMatrix(CPD_DICT* pDict);
    void readWidths(CPD_DICT* pDict);
    void buildGlyphTable(CPD_OBJ* pCharProcs);

    const PD_GLYPH_PROC_RUNNER* m_pGlyphProcs;
    PD_DECODE_BUDGET m_procBudget{PD_MAX_GLYPH_PROC_DATA}; // shared by all procedure runs
};
