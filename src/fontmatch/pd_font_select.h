#pragma once
// Choice of an installed TrueType font for a PDF font: by style, by family
// key, by the widths of digits and Latin letters, by family prefix, and a
// fallback that always names some installed font when one exists.

#include <cstdint>

#include "fontmatch/pd_installed_fonts.h"

// Room for a matched path: the fonts directory and a file name.
const int PD_FONT_PATH_SIZE = 520;

// A simple font's own widths for the width step: how many entries its Widths
// array has, and the widths (thousandths of text space) of the 62 sample
// characters, digits and ASCII letters, that it has.
struct PD_WIDTH_SAMPLE
{
    uint32_t nWidths;                  // entries of the font's Widths array
    int nFound;                        // sample characters with a width
    uint16_t unitsPerEm;               // 1000, the units of PDF widths
    uint16_t codes[PD_SYSFONT_GLYPHS]; // the character of each slot, 0 for none
    int16_t widths[PD_SYSFONT_GLYPHS];
};

// Position of a digit or ASCII letter among the 62 sample characters, or -1.
int sampleSlotOf(uint32_t dwChar);

struct PD_FONT_MATCH
{
    int32_t nIndex;                       // installed font index, -1 for none
    char szFamily[PD_SYSFONT_NAME_SIZE];  // the entry's family
    char szPath[PD_FONT_PATH_SIZE];    // fonts directory and file name
    uint32_t dwStyle;                     // the entry's style flags
    uint32_t dwKind;                      // always the TrueType kind 5
    bool bHasRatio;                       // the width step measured the chosen entry
    double dRatio;                        // its mean width ratio
};

// The full selection for a family key and style flags. pWidths is null for
// fonts whose widths take no part (the CID classes). The result names no
// font only when the table has no usable entry.
void matchInstalledFont(const char* szKey, uint32_t dwStyle, const PD_WIDTH_SAMPLE* pWidths, PD_FONT_MATCH* pOut);
// The selection for a simple font's BaseFont: the style of its name joined to
// dwDeclaredStyle (from the descriptor flags), the key cut from the name
// without its subset prefix, a standard font name replaced first.
void matchSimpleFont(const char* szBaseFont, uint32_t dwDeclaredStyle, const PD_WIDTH_SAMPLE* pWidths,
                     PD_FONT_MATCH* pOut);
// The last step alone: "Times New Roman", "Arial", "Courier New" with the
// requested bold and italic state, else the first usable entry.
void fallbackInstalledFont(uint32_t dwStyle, PD_FONT_MATCH* pOut);
