#pragma once
// Simple Type 1 fonts with a font program: the embedded Type 1 (FontFile) or
// compact font format (FontFile3) program, written to a temporary file and
// read with FreeType, or the installed substitute; AFM metrics beside the
// program take precedence over its own widths and vertical extents.

#include <cstdint>

#include "fontmatch/pd_font_select.h"
#include "fonts/pd_font.h"

typedef struct FT_FaceRec_* FT_Face;

// One glyph of the name index: its index and its own copy of the name.
struct PD_GLYPH_NAME_ENTRY
{
    uint32_t dwGlyph;
    char* szName; // host memory
};

// One AFM box: {llx, lly - ury, urx, lly} in AFM units.
struct PD_AFM_BOX
{
    double v[4];
};

class CPD_FONT_TYPE1 : public CPD_FONT, public PD_WIDTH_SOURCE
{
public:
    // An embedded program that FreeType cannot open sets m_bFailed (the
    // factory then builds a substitute); an installed program that cannot be
    // opened throws the integer 0.
    explicit CPD_FONT_TYPE1(CPD_DICT* pDict);
    ~CPD_FONT_TYPE1() override;

    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;

    // The per-code geometry of this kind (see CPD_FONT::getGlyphBox).
    uint32_t glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);
    PD_GLYPH_OUTLINE* glyphOutline(const uint8_t* pCode);

    // Glyph of a code: by the Differences name first, else through the
    // Unicode value and the chosen character map. 0 (glyph 0 included) or 8.
    uint32_t getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph);

    // Widths and boxes of an AFM file, for every glyph of the face whose name
    // it lists. False when the file cannot be opened.
    bool readAfm(const char* szPath);
    // The face's glyph names, sorted for lookup by name.
    void buildGlyphNameIndex();
    // Character map, used encoding and, for differences encodings without a
    // base, the new base of the PDF encoding.
    void chooseCharMap();

    uint32_t widthCount() const override { return m_nWidths; }
    int buildWidthSample(uint16_t wUnitsPerEm) override;

    FT_Face m_face;
    int16_t m_nFirstChar;
    int16_t m_nLastChar;
    uint16_t m_nWidths;
    int16_t* m_pWidths;                   // thousandths of text space, or null
    uint16_t* m_pAfmWidths;               // one per glyph, or null without an AFM file
    PD_AFM_BOX* m_pAfmBoxes;              // one per glyph, or null
    double* m_pAdvanceCache;              // two per glyph; -1.0 = not computed
    double* m_pBoxCache;                  // four per glyph; a third member below 0.0 = not computed
    PD_GLYPH_NAME_ENTRY* m_pGlyphNameIndex; // one per glyph, sorted by name
    uint32_t* m_pSidGlyph;                // glyph per standard string number, or null
    char m_szProgram[PD_FONT_PATH_SIZE];
    uint8_t m_bTempWritten;

private:
    void writeEmbeddedProgram(CPD_STREAM* pProgram);
    // The SID path of a compact-font-format program without character maps.
    void useProgramCharset();
    // The used encoding of a selected map tag; false for a tag with none.
    bool usedEncodingOfTag(uint32_t dwTag, PdEncodingKind* pKind, PD_ENCODING** ppEncoding);
    PD_ENC_GLYPHS* encodingFromProgramNames();
    // The glyph of a name by bisection over the name index.
    bool glyphOfName(const char* szName, uint32_t* pdwGlyph) const;
    // Closes the face, deletes the temporary file, frees every array.
    void release();
    // Another code of the used encoding with this value that has a glyph.
    uint32_t glyphOfSharedValue(uint16_t wUnicode, uint32_t dwCode) const;
    bool loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance);
    // Measures the glyph just loaded into its box cache entry; false when it has no outline.
    bool storeLoadedBox(uint32_t dwGlyph);

    uint32_t m_nGlyphs;          // entries of the per-glyph arrays
    uint32_t m_nSidGlyphs;       // entries of m_pSidGlyph
    uint32_t* m_pBuiltinGlyphs;  // 256 glyphs of the program's built-in encoding, or null
    char* m_pNameBlock;          // the names of m_pGlyphNameIndex, one after another
    // The glyph of a code, found through the encodings and the program.
    uint32_t findGlyphIndex(uint32_t dwCode) const;
    // The glyph of each one-byte code once found: it never changes after the
    // font is made, and the name search behind it would run for every glyph.
    uint32_t m_adwCodeGlyph[256];
    uint8_t m_abCodeGlyphKnown[256];
};
