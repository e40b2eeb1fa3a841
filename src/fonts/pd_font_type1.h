#pragma once
// Simple Type 1 fonts with a font program: the embedded Type 1 (FontFile) or
// compact font format (FontFile3) program, written to a temporary file and
// read with FreeType, or the installed substitute; AFM metrics beside the
// program take precedence over its own widths and vertical extents.

#include <cstdint>

#include "fonts/pd_font_simple.h"

// One glyph of the name index: its index and its name.
struct PD_GLYPH_NAME_ENTRY
{
    uint32_t dwGlyph;
    char* szName; // within the font's name block
};

// One AFM box: {llx, lly - ury, urx, lly} in AFM units.
struct PD_AFM_BOX
{
    double v[4];
};

class CPD_FONT_TYPE1 : public CPD_FONT_SIMPLE
{
public:
    // An embedded program that FreeType cannot open sets m_bFailed (the
    // factory then builds a substitute); an installed program that cannot be
    // opened throws the integer 0.
    explicit CPD_FONT_TYPE1(CPD_DICT* pDict);

    // Widths and boxes of an AFM file, for every glyph of the face whose name
    // it lists. False when the file cannot be opened.
    bool readAfm(const char* szPath);
    // The face's glyph names, sorted for lookup by name.
    void buildGlyphNameIndex();
    // Character map, used encoding and, for differences encodings without a
    // base, the new base of the PDF encoding.
    void chooseCharMap();

    PD_HOST_ARRAY<uint16_t> m_pAfmWidths;               // one per glyph, or null without an AFM file
    PD_HOST_ARRAY<PD_AFM_BOX> m_pAfmBoxes;              // one per glyph, or null
    PD_HOST_ARRAY<PD_GLYPH_NAME_ENTRY> m_pGlyphNameIndex; // one per glyph, sorted by name
    PD_HOST_ARRAY<uint32_t> m_pSidGlyph;                // glyph per standard string number, or null

protected:
    // By the Differences name first, else through the Unicode value and the
    // chosen character map; never fails.
    bool findGlyphIndex(uint32_t dwCode, uint32_t* pdwGlyph) const override;
    // A glyph that cannot be loaded advances as the missing glyph does.
    uint32_t glyphAdvance(uint32_t dwGlyph, PD_ADVANCE* pOut) override;
    // The AFM width of the glyph stands for the program's.
    double declaredWidth(const uint8_t* pCode, uint32_t dwGlyph, double dProgramWidth) const override;
    // The AFM box's vertical extent stands for the outline's.
    bool storeLoadedBox(uint32_t dwGlyph) override;

private:
    // The SID path of a compact-font-format program without character maps.
    void useProgramCharset();
    // The used encoding of a selected map tag; false for a tag with none.
    bool usedEncodingOfTag(uint32_t dwTag, PdEncodingKind* pKind, std::unique_ptr<PD_ENCODING>* ppEncoding);
    std::unique_ptr<PD_ENC_GLYPHS> encodingFromProgramNames();
    // The glyph of a name by bisection over the name index.
    bool glyphOfName(const char* szName, uint32_t* pdwGlyph) const;
    // Another code of the used encoding with this value that has a glyph.
    uint32_t glyphOfSharedValue(uint16_t wUnicode, uint32_t dwCode) const;

    uint32_t m_nSidGlyphs;                    // entries of m_pSidGlyph
    PD_HOST_ARRAY<uint32_t> m_pBuiltinGlyphs; // 256 glyphs of the program's built-in encoding, or null
    PD_HOST_ARRAY<char> m_pNameBlock;         // the names of m_pGlyphNameIndex, one after another
};
