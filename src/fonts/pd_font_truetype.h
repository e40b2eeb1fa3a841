#pragma once
// Simple TrueType fonts, and the substitute of every font whose own program
// cannot be used: glyph data from the embedded FontFile2 program or from the
// installed TrueType font matched to the font.

#include <cstdint>

#include "fontmatch/pd_font_select.h"
#include "fonts/pd_font.h"

typedef struct FT_FaceRec_* FT_Face;

class CPD_FONT_TRUETYPE : public CPD_FONT, public PD_WIDTH_SOURCE
{
public:
    // Throws the integer 0 when the installed font chosen for a font without an
    // embedded program cannot be opened. An embedded program that cannot be
    // opened sets m_bFailed instead (the factory then builds a substitute).
    CPD_FONT_TRUETYPE(CPD_DICT* pDict, bool bSubstitute);
    ~CPD_FONT_TRUETYPE() override;

    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;

    // The per-code geometry of this kind (see CPD_FONT::getGlyphBox).
    uint32_t glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);
    PD_GLYPH_OUTLINE* glyphOutline(const uint8_t* pCode);

    // Glyph index of a code through the declared and the used encoding and the
    // chosen character map: 0 (index 0, the missing glyph, included) or 8.
    uint32_t getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph);

    uint32_t widthCount() const override { return m_nWidths; }
    int buildWidthSample(uint16_t wUnitsPerEm) override;

    FT_Face m_face;
    int16_t m_nFirstChar;
    int16_t m_nLastChar;
    uint16_t m_nWidths;
    int16_t* m_pWidths;        // thousandths of text space, or null
    double* m_pAdvanceCache;   // two per glyph; -1.0 = not computed
    double* m_pBoxCache;       // four per glyph; a third member below 0.0 = not computed
    char m_szProgram[PD_FONT_PATH_SIZE];
    uint8_t m_bTempWritten;
    char m_szTemp[PD_PATH_BUFFER_SIZE];

private:
    void readEncoding(CPD_DICT* pDict);
    void writeEmbeddedProgram(CPD_OBJ* pFontFile2);
    void chooseCharMap();
    // Closes the face, deletes the temporary file, frees widths and caches.
    void release();
    // Loads a glyph unscaled; false when it cannot be loaded.
    bool loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance);

    uint32_t m_nGlyphs; // entries of each cache
    // The glyph of each code below 256 once looked up: it never changes after
    // the font is made, and the character-map search behind it ran twice for
    // every glyph shown.
    uint32_t m_adwCodeGlyph[256];
    uint8_t m_abCodeGlyphKnown[256];
};
