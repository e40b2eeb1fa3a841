#pragma once
// Simple TrueType fonts, and the substitute of every font whose own program
// cannot be used: glyph data from the embedded FontFile2 program or from the
// installed TrueType font matched to the font.

#include <cstdint>

#include "fonts/pd_font_simple.h"

class CPD_FONT_TRUETYPE : public CPD_FONT_SIMPLE
{
public:
    // Throws the integer 0 when the installed font chosen for a font without an
    // embedded program cannot be opened. An embedded program that cannot be
    // opened sets m_bFailed instead (the factory then builds a substitute).
    CPD_FONT_TRUETYPE(CPD_DICT* pDict, bool bSubstitute);

protected:
    // Through the declared and the used encoding and the chosen character
    // map; false without a used encoding.
    bool findGlyphIndex(uint32_t dwCode, uint32_t* pdwGlyph) const override;

private:
    void readEncoding(CPD_DICT* pDict);
    void chooseCharMap();
};
