#pragma once
// Simple fonts with a FreeType program (TrueType and Type 1): one-byte codes,
// the FirstChar, LastChar and Widths entries, the width sample the
// installed-font match reads, and the glyph of each code once found.

#include <cstdint>

#include "fonts/pd_font_freetype.h"

class CPD_FONT_SIMPLE : public CPD_FONT_FREETYPE
{
public:
    // Fails with 8 without a declared encoding or a face; otherwise the
    // glyph findGlyphIndex gives, kept for each one-byte code.
    uint32_t getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph) override;

    // The widths of the codes FirstChar..LastChar in the slots of their
    // characters (through the declared encoding; without one the code is the
    // character), in thousandths of text space, and the filler width.
    PD_WIDTH_SAMPLE widthSample() const;

    int16_t m_nFirstChar;
    int16_t m_nLastChar;
    uint16_t m_nWidths;
    PD_HOST_ARRAY<double> m_pWidths; // thousandths of text space, or null

protected:
    explicit CPD_FONT_SIMPLE(PdFontKind nKind);

    // Reads FirstChar and LastChar (0 when missing, clamped to 16 bits) and
    // the Widths array: numbers are taken as they are, anything else is 0; at
    // most 65535 entries.
    void readWidths(CPD_DICT* pDict);
    // The installed font for the font's evidence and widths (see matchPdfFont).
    PD_FONT_MATCH matchInstalled(const PD_FONT_EVIDENCE& evidence) const;
    // The Widths entry of the code, dProgramWidth for a code outside them.
    double declaredWidth(const uint8_t* pCode, uint32_t dwGlyph, double dProgramWidth) const override;
    // The glyph of a code through the encodings and the program: false for
    // none (status 8).
    virtual bool findGlyphIndex(uint32_t dwCode, uint32_t* pdwGlyph) const = 0;
    // Forgets the glyphs found so far (the encodings they came from changed).
    void forgetCodeGlyphs();

private:
    // The glyph of each one-byte code once found: it never changes after the
    // font is made, and the search behind it would run for every glyph shown.
    uint32_t m_adwCodeGlyph[256];
    uint8_t m_abCodeGlyphKnown[256];
};
