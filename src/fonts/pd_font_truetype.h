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
    // map, or straight into a symbol map; false without a used encoding.
    bool findGlyphIndex(uint32_t dwCode, uint32_t* pdwGlyph) const override;

private:
    // How codes reach the chosen character map.
    enum CodePath : uint8_t
    {
        CODES_THROUGH_ENCODINGS, // code, character, then the used encoding's code
        CODES_IN_SYMBOL_MAP,     // the code, or 0xF000 + code, in the (3,0) map
        CODES_IN_MAC_MAP         // the code in the (1,0) map
    };

    void readEncoding(CPD_DICT* pDict);
    // bSymbolic: the descriptor's Flags mark the font symbolic.
    void chooseCharMap(bool bSymbolic);
    // For a symbolic font without Encoding whose program has no Unicode map
    // of its own: codes go straight into the (3,0) map, else the (1,0) map.
    // False when the program has neither, or a Unicode map.
    bool chooseSymbolicMap();

    CodePath m_nCodePath;
};
